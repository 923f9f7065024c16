/*
 * The word model (a weighted automaton over characters describing amateur-radio traffic) and the
 * per-channel word decoder that runs it over committed characters to find word boundaries, word
 * groups and the blanks between words.
 */
#include <math.h>
#include <string.h>

#include "keyloom_internal.h"

/* Class labels; any other label is the literal character. */
static const int32_t label_letter = '@';
static const int32_t label_digit = '#';
static const int32_t label_any = '*';
static const int32_t label_sign = '+'; /* neither a letter nor a digit */

typedef struct weighted_text {
    const char *text;
    float weight;
} weighted_text;

/* Callsign prefix shapes. */
static const weighted_text call_prefixes[] = {
    {"@", 0.199743f}, {"@@", 0.74399f}, {"#@", 0.054979f}, {"#@@", 0.001288f}};

/* Callsign digit groups. */
static const weighted_text call_digits[] = {
    {"#", 0.939686f}, {"##", 0.052986f}, {"###", 0.00501f}, {"####", 0.002317f}};

/* Callsign suffixes. */
static const weighted_text call_suffixes[] = {{"@", 0.021387f},     {"@@", 0.392918f},
                                              {"@@@", 0.571806f},   {"@@@@", 0.009582f},
                                              {"@@@@@", 0.002967f}, {"@@@@@@", 0.00134f}};

/* Country-prefix shapes, before or after a "/". */
static const weighted_text country_prefixes[] = {
    {"#@@", 0.002199f}, {"@#@", 0.008175f}, {"@##", 0.014827f}, {"@@#@", 0.018811f},
    {"#@", 0.045966f},  {"#@#", 0.054554f}, {"@", 0.055701f},   {"@#", 0.08404f},
    {"@@", 0.219683f},  {"@@#", 0.496044f}};

/* Portable and special suffixes after a "/". */
static const weighted_text portable_suffixes[] = {
    {"FJL", 0.000367f}, {"G", 0.00078f},  {"E", 0.001056f},  {"QRPP", 0.001446f},
    {"ANT", 0.001675f}, {"T", 0.002891f}, {"J", 0.004314f},  {"LGT", 0.005002f},
    {"AM", 0.007022f},  {"A", 0.007f},    {"LH", 0.015627f}, {"MM", 0.049772f},
    {"QRP", 0.067441f}, {"M", 0.117189f}, {"#", 0.272562f},  {"P", 0.439088f}};

/* Operating keywords. */
static const weighted_text prosigns[] = {
    {"DE", 0.45f},  {"TEST", 0.1f},  {"SS", 0.05f}, {"UP", 0.05f}, {"UP1", 0.05f}, {"UP2", 0.05f},
    {"QRZ", 0.05f}, {"QRZ?", 0.05f}, {"FD", 0.05f}, {"NA", 0.05f}, {"CQ", 0.05f}};

static const weighted_text reports[] = {
    {"5NN", 0.8f},   {"HNN", 0.05f}, {"SNN", 0.05f}, {"SENN", 0.05f}, {"ESNN", 0.05f},
    {"IINN", 0.05f}, {"VNN", 0.05f}, {"FNN", 0.05f}, {"LNN", 0.05f},  {"BNN", 0.05f},
    {"3#N", 0.05f},  {"4#N", 0.05f}, {"5#N", 0.05f}, {"3#9", 0.05f},  {"4#9", 0.05f},
    {"5#9", 0.05f},  {"H#N", 0.05f}};

static const weighted_text queries[] = {{"QRL?", 1.0f}, {"QRL", 1.0f}};

/* Plain-language words and abbreviations. A word listed twice strengthens its path and gets a
 * second closing arc. */
static const weighted_text dictionary[] = {
    {"K", 0.884f},       {"?", 0.3f},       {"=", 0.26f},       {"TU", 0.0522f},
    {"TO", 0.0442f},     {"AR", 0.0361f},   {"73", 0.0321f},    {"I", 0.0321f},
    {"OK", 0.03f},       {"ES", 0.0281f},   {"SK", 0.0281f},    {"A", 0.0241f},
    {"SO", 0.0241f},     {"IN", 0.0201f},   {"IS", 0.0201f},    {"R", 0.0201f},
    {"THE", 0.0201f},    {"U", 0.0201f},    {"ABT", 0.0161f},   {"NEW", 0.0161f},
    {"YOU", 0.0161f},    {"ON", 0.0061f},   {"BE", 0.00003f},   {"DX", 0.003f},
    {"PSE", 0.003f},     {"KN", 0.003f},    {"BK", 0.003f},     {"TNX", 0.003f},
    {"EE", 0.003f},      {"GM", 0.003f},    {"GE", 0.003f},     {"GA", 0.003f},
    {"GN", 0.003f},      {"DR", 0.003f},    {"OM", 0.003f},     {"UR", 0.003f},
    {"URS", 0.003f},     {"RST", 0.003f},   {"OP", 0.003f},     {"MY", 0.003f},
    {"NAME", 0.003f},    {"QTH", 0.003f},   {"HR", 0.003f},     {"NR", 0.003f},
    {"RIG", 0.003f},     {"ANT", 0.003f},   {"QSL", 0.003f},    {"CFM", 0.003f},
    {"GL", 0.003f},      {"HPE", 0.003f},   {"CU", 0.003f},     {"AGN", 0.003f},
    {"CUL", 0.003f},     {"RR", 0.003f},    {"HI", 0.003f},     {"HEE", 0.003f},
    {"QSY", 0.003f},     {"QRT", 0.003f},   {"FER", 0.003f},    {"END", 0.003f},
    {"QSO", 0.003f},     {"OF", 0.003f},    {"IT", 0.003f},     {"ITS", 0.003f},
    {"HVE", 0.003f},     {"HAS", 0.003f},   {"HAD", 0.003f},    {"FB", 0.003f},
    {"CAN", 0.003f},     {"ALL", 0.003f},   {"YES", 0.003f},    {"XYL", 0.003f},
    {"YEAR", 0.003f},    {"YRS", 0.003f},   {"WX", 0.003f},     {"WEAK", 0.003f},
    {"WESR", 0.003f},    {"WE", 0.003f},    {"WRK", 0.003f},    {"WKD", 0.003f},
    {"WAS", 0.003f},     {"VY", 0.003f},    {"TKS", 0.003f},    {"SRI", 0.003f},
    {"QRU", 0.003f},     {"QSB", 0.003f},   {"OUR", 0.003f},    {"OUT", 0.003f},
    {"OLD", 0.003f},     {"NOW", 0.003f},   {"NW", 0.003f},     {"NOT", 0.003f},
    {"NICE", 0.003f},    {"NEXT", 0.003f},  {"MUST", 0.003f},   {"MID", 0.003f},
    {"ME", 0.003f},      {"MAN", 0.003f},   {"LIKE", 0.003f},   {"KNOW", 0.003f},
    {"HOME", 0.003f},    {"HALF", 0.003f},  {"ELSE", 0.003f},   {"DONE", 0.003f},
    {"DEG", 0.003f},     {"CIAO", 0.003f},  {"BTR", 0.003f},    {"BACK", 0.003f},
    {"AT", 0.003f},      {"ARE", 0.003f},   {"ALSO", 0.003f},   {"AGE", 0.003f},
    {"CPY", 0.003f},     {"TEMP", 0.003f},  {"RPRT", 0.003f},   {"GB", 0.003f},
    {"QRX", 0.003f},     {"KW", 0.003f},    {"CW", 0.003f},     {"SSB", 0.003f},
    {"PSK", 0.003f},     {"RTTY", 0.003f},  {"QSB", 0.003f},    {"NW", 0.003f},
    {"QRU", 0.003f},     {"VIA", 0.003f},   {"BURO", 0.003f},   {"NA", 0.003f},
    {"EU", 0.003f},      {"CALL", 0.003f},  {"KHZ", 0.012f},    {"##F", 0.012f},
    {"SNOW", 0.012f},    {"SHE", 0.012f},   {"PLUS", 0.012f},   {"##DB", 0.012f},
    {"GOT", 0.012f},     {"SUM", 0.012f},   {"FAMILY", 0.012f}, {"MTRS", 0.012f},
    {"FREQ", 0.012f},    {"AS", 0.012f},    {"PADDLE", 0.012f}, {"KEY", 0.012f},
    {"KEYER", 0.012f},   {"INTO", 0.012f},  {"TOP", 0.012f},    {"ICOM", 0.012f},
    {"RUNNING", 0.012f}, {"YOUR", 0.012f},  {"USE", 0.012f},    {"WHEN", 0.012f},
    {"SEND", 0.012f},    {"LOT", 0.012f},   {"GET", 0.012f},    {"STN", 0.012f},
    {"WTS", 0.012f},     {"#TT", 0.012f},   {"#OO", 0.012f},    {"#5O", 0.012f},
    {"IOTA", 0.012f},    {"MUCH", 0.012f},  {"THAT", 0.012f},   {"HIS", 0.012f},
    {"EMAIL", 0.012f},   {"THEY", 0.012f},  {"CANT", 0.012f},   {"BIG", 0.012f},
    {"GO", 0.012f},      {"WELL", 0.012f},  {"DIPOLE", 0.012f}, {"QSLL", 0.012f},
    {"CHAT", 0.012f},    {"TTL", 0.012f},   {"VERT", 0.012f},   {"WID", 0.012f},
    {"TRY", 0.012f},     {"OFF", 0.012f},   {"G5RV", 0.012f},   {"GREAT", 0.012f},
    {"GUESS", 0.012f},   {"BY", 0.012f},    {"OPR", 0.012f},    {"BT", 0.012f},
    {"ONLY", 0.012f},    {"LOOP", 0.012f},  {"DAY", 0.012f},    {"PUT", 0.012f},
    {"NEED", 0.012f},    {"WORK", 0.012f},  {"BED", 0.012f},    {"ELE", 0.012f},
    {"QUAD", 0.012f},    {"YAGI", 0.012f},  {"USA", 0.012f},    {"BEAM", 0.012f},
    {"RRR", 0.012f},     {"ARE", 0.012f},   {"FAR", 0.012f},    {"THEN", 0.012f},
    {"BAND", 0.012f},    {"SOLID", 0.012f}, {"LID", 0.012f},    {"JUST", 0.012f},
    {"BTU", 0.012f},     {"HW", 0.012f},    {"BAD", 0.012f},    {"PHONE", 0.012f},
    {"COM", 0.012f},     {"SAME", 0.012f},  {"NO", 0.012f},     {"WILL", 0.012f},
    {"SIG", 0.012f},     {"SIGS", 0.012f},  {"SURE", 0.012f},   {"QRM", 0.012f},
    {"QRN", 0.012f},     {"MNI", 0.012f},   {"HAM", 0.012f},    {"GUD", 0.012f},
    {"AND", 0.012f},     {"BEEN", 0.012f},  {"BEST", 0.012f},   {"BUT", 0.012f},
    {"HW?", 0.012f},     {"THIS", 0.012f},  {"WHILE", 0.012f}};

/* Single signs and two- or three-digit numbers. */
static const weighted_text other_words[] = {{"+", 0.12f}, {"##", 0.03f}, {"###", 0.1f}};

/* Weight of an unlisted word of 1 to 16 characters. */
static const float length_prior[] = {0.1672f, 0.2569f, 0.1939f, 0.1745f, 0.0921f, 0.025f,
                                     0.008f,  0.006f,  0.004f,  0.003f,  0.003f,  0.003f,
                                     0.003f,  0.002f,  0.002f,  0.002f};

#define COUNT_OF(table) (sizeof(table) / sizeof((table)[0]))

/* A closing arc weighs the word's weight to this power, so long words are not starved. */
static const float closing_exponent = 0.85f;

/* Weights of the callsign forms. */
static const float plain_call_scale = 0.54749525f;
static const float plain_call_end = 0.806858f;
static const float country_suffix_base = 0.0160344f;
static const float country_suffix_end = 0.026237f;
static const float country_prefix_base = 0.052506f;
static const float country_prefix_end = 0.075624f;
static const float portable_from_plain = 0.047346f;
static const float portable_from_country_suffix = 0.0002922f;
static const float portable_from_country_prefix = 0.0071316f;
static const float portable_base = 0.0547698f;
static const float portable_end = 0.0534072f;
static const float second_suffix_base = 0.0013626f;
static const float second_suffix_end = 0.0013626f;

/* Bases of the other word groups. */
static const float dictionary_base = 0.01f;
static const float report_base = 0.6f;
static const float prosign_base = 0.01f;
static const float query_base = 0.01f;
static const float other_base = 0.1f;

static const int32_t root_state = 0;

/* ---- building ---- */

static void add_arc(keyloom_word_model *model, int32_t from, int32_t to, float weight)
{
    if (model->arc_count >= KL_WORD_MAX_ARCS || !(weight > 0.0f)) {
        model->overflow = 1;
        return;
    }
    keyloom_word_arc *arc = &model->arcs[model->arc_count];
    arc->from = from;
    arc->to = to;
    arc->next = model->states[from].first_arc;
    arc->next_in = -1;
    arc->weight = weight;
    model->states[from].first_arc = model->arc_count;
    model->arc_count += 1;
}

static int32_t new_state(keyloom_word_model *model, int32_t parent, int32_t label)
{
    if (model->state_count >= KL_WORD_MAX_STATES || label <= 0 || label >= KL_WORD_LABELS) {
        model->overflow = 1;
        return root_state;
    }
    int32_t index = model->state_count;
    keyloom_word_state *state = &model->states[index];
    state->junction = 0;
    state->label = label;
    state->group = model->build_group;
    state->parent = parent;
    state->first_arc = -1;
    state->first_in = -1;
    state->entry = 0.0f;
    model->state_count += 1;
    return index;
}

static int32_t new_junction(keyloom_word_model *model)
{
    if (model->state_count >= KL_WORD_MAX_STATES ||
        model->junction_count >= KL_WORD_MAX_JUNCTIONS) {
        model->overflow = 1;
        return root_state;
    }
    int32_t index = model->state_count;
    keyloom_word_state *state = &model->states[index];
    state->junction = 1 + model->junction_count;
    state->label = 0;
    state->group = model->build_group;
    state->parent = -1;
    state->first_arc = -1;
    state->first_in = -1;
    state->entry = 0.0f;
    model->junctions[model->junction_count] = (uint16_t)index;
    model->junction_count += 1;
    model->state_count += 1;
    return index;
}

/* Follows the arc from `from` that consumes `label` within the current group, strengthening it by
 * weight, or grows a new state. Only words of one group share paths. */
static int32_t successor(keyloom_word_model *model, int32_t from, int32_t label, float weight)
{
    int32_t steps = 0;
    for (int32_t a = model->states[from].first_arc; a >= 0 && steps < KL_WORD_MAX_ARCS;
         a = model->arcs[a].next, ++steps) {
        const keyloom_word_state *target = &model->states[model->arcs[a].to];
        if (target->junction == 0 && target->label == label &&
            target->group == model->build_group) {
            model->arcs[a].weight += weight;
            return model->arcs[a].to;
        }
    }
    int32_t state = new_state(model, from, label);
    add_arc(model, from, state, weight);
    return state;
}

static float closing_weight(float weight)
{
    return (float)pow((double)weight, (double)closing_exponent);
}

/* Spells text from `from` and closes it into `to`. */
static void chain(keyloom_word_model *model, int32_t from, int32_t to, float base, const char *text,
                  float weight)
{
    float w = base * weight;
    int32_t state = from;
    for (const char *c = text; *c; ++c)
        state = successor(model, state, (unsigned char)*c, w);
    add_arc(model, state, to, closing_weight(w));
}

static void chain_all(keyloom_word_model *model, int32_t from, int32_t to, float base,
                      const weighted_text *table, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        chain(model, from, to, base, table[i].text, table[i].weight);
}

/* A callsign body from `start`: prefix letters, digits, suffix letters. Returns the junction that
 * ends it. */
static int32_t core(keyloom_word_model *model, int32_t start, float scale)
{
    int32_t prefix_end = new_junction(model);
    chain_all(model, start, prefix_end, scale, call_prefixes, COUNT_OF(call_prefixes));
    int32_t digits_end = new_junction(model);
    chain_all(model, prefix_end, digits_end, scale, call_digits, COUNT_OF(call_digits));
    int32_t suffix_end = new_junction(model);
    chain_all(model, digits_end, suffix_end, scale, call_suffixes, COUNT_OF(call_suffixes));
    return suffix_end;
}

static void build_callsigns(keyloom_word_model *model)
{
    model->build_group = KL_TAG_CALLSIGN;

    int32_t plain = core(model, root_state, plain_call_scale);
    add_arc(model, plain, root_state, plain_call_end);

    int32_t country_slash = successor(model, plain, '/', country_suffix_base);
    int32_t country_suffix = new_junction(model);
    chain_all(model, country_slash, country_suffix, country_suffix_base, country_prefixes,
              COUNT_OF(country_prefixes));
    add_arc(model, country_suffix, root_state, country_suffix_end);

    int32_t country_prefix = new_junction(model);
    chain_all(model, root_state, country_prefix, country_prefix_base, country_prefixes,
              COUNT_OF(country_prefixes));
    int32_t prefixed = core(model, successor(model, country_prefix, '/', country_prefix_base),
                            country_prefix_base);
    add_arc(model, prefixed, root_state, country_prefix_end);

    int32_t portable = new_junction(model);
    add_arc(model, plain, portable, portable_from_plain);
    add_arc(model, country_suffix, portable, portable_from_country_suffix);
    add_arc(model, prefixed, portable, portable_from_country_prefix);
    int32_t portable_slash = successor(model, portable, '/', portable_base);
    int32_t suffixed = new_junction(model);
    chain_all(model, portable_slash, suffixed, portable_base, portable_suffixes,
              COUNT_OF(portable_suffixes));
    add_arc(model, suffixed, root_state, portable_end);

    int32_t second_slash = successor(model, suffixed, '/', second_suffix_base);
    int32_t second_suffixed = new_junction(model);
    chain_all(model, second_slash, second_suffixed, second_suffix_base, portable_suffixes,
              COUNT_OF(portable_suffixes));
    add_arc(model, second_suffixed, root_state, second_suffix_end);
}

static void build_words(keyloom_word_model *model)
{
    model->build_group = KL_TAG_WORD;
    chain_all(model, root_state, root_state, dictionary_base, dictionary, COUNT_OF(dictionary));
    model->build_group = KL_TAG_REPORT;
    chain_all(model, root_state, root_state, report_base, reports, COUNT_OF(reports));
    model->build_group = KL_TAG_KEYWORD;
    chain_all(model, root_state, root_state, prosign_base, prosigns, COUNT_OF(prosigns));
    model->build_group = KL_TAG_QRL;
    chain_all(model, root_state, root_state, query_base, queries, COUNT_OF(queries));

    model->build_group = KL_TAG_OTHER;
    chain_all(model, root_state, root_state, other_base, other_words, COUNT_OF(other_words));
    char unlisted[COUNT_OF(length_prior) + 1];
    for (size_t n = 1; n <= COUNT_OF(length_prior); ++n) {
        memset(unlisted, label_any, n);
        unlisted[n] = '\0';
        chain(model, root_state, root_state, other_base, unlisted, length_prior[n - 1]);
    }
}

/* Turns each state's outgoing weights into log probabilities and lists each junction's incoming
 * arcs in ascending order. */
static void normalise(keyloom_word_model *model)
{
    for (int32_t s = 0; s < model->state_count; ++s) {
        float sum = 0.0f;
        for (int32_t a = model->states[s].first_arc; a >= 0; a = model->arcs[a].next)
            sum += model->arcs[a].weight;
        for (int32_t a = model->states[s].first_arc; a >= 0; a = model->arcs[a].next) {
            keyloom_word_arc *arc = &model->arcs[a];
            arc->weight = logf(arc->weight / sum);
            if (model->states[arc->to].junction == 0)
                model->states[arc->to].entry = arc->weight;
        }
    }
    for (int32_t a = model->arc_count - 1; a >= 0; --a) {
        keyloom_word_arc *arc = &model->arcs[a];
        keyloom_word_state *target = &model->states[arc->to];
        if (target->junction != 0) {
            arc->next_in = target->first_in;
            target->first_in = a;
        }
    }
}

/* Fills the emission table (junctions read nothing). */
static void list_emissions(keyloom_word_model *model)
{
    for (int32_t c = 0; c < KL_WORD_CHARACTERS; ++c) {
        model->emissions[c][0] = KL_WORD_IMPOSSIBLE;
        for (int32_t label = 1; label < KL_WORD_LABELS; ++label)
            model->emissions[c][label] = kl_word_emission(label, (uint8_t)c);
    }
}

/* Lists each junction's reading arcs per character, in arc-list order as the walk over all its
 * arcs would meet them. Emission plus weight is the sum the rescoring starts from. */
static void list_junction_readers(keyloom_word_model *model)
{
    uint32_t used = 0;
    for (int32_t j = 0; j < model->junction_count; ++j) {
        const keyloom_word_state *junction = &model->states[model->junctions[j]];
        for (int32_t c = 0; c < KL_WORD_CHARACTERS; ++c) {
            model->junction_read_start[j * KL_WORD_CHARACTERS + c] = (uint16_t)used;
            for (int32_t a = junction->first_arc; a >= 0; a = model->arcs[a].next) {
                const keyloom_word_arc *arc = &model->arcs[a];
                const keyloom_word_state *state = &model->states[arc->to];
                const float emission = model->emissions[c][state->label];
                if (emission == KL_WORD_IMPOSSIBLE)
                    continue;
                if (used == KL_WORD_JUNCTION_READS) {
                    model->overflow = 1;
                    return;
                }
                keyloom_word_read *read = &model->junction_reads[used++];
                read->base = emission + arc->weight;
                read->state = (uint16_t)arc->to;
                read->group = (uint16_t)state->group;
            }
        }
    }
    model->junction_read_start[model->junction_count * KL_WORD_CHARACTERS] = (uint16_t)used;
}

/* Lists each state's arcs in arc-list order: those into junctions with their final weights, and
 * those into ordinary states with what reading a character there needs. */
static void list_arcs_by_target(keyloom_word_model *model)
{
    uint32_t closings = 0;
    uint32_t children = 0;
    for (int32_t s = 0; s < model->state_count; ++s) {
        model->closing_start[s] = (uint16_t)closings;
        model->child_start[s] = (uint16_t)children;
        for (int32_t a = model->states[s].first_arc; a >= 0; a = model->arcs[a].next) {
            const keyloom_word_arc *arc = &model->arcs[a];
            const keyloom_word_state *target = &model->states[arc->to];
            if (target->junction) {
                model->closings[closings].weight = arc->weight;
                model->closings[closings].junction = target->junction - 1;
                closings++;
                continue;
            }
            keyloom_word_child *child = &model->children[children++];
            child->weight = arc->weight;
            child->state = (uint16_t)arc->to;
            child->label = (uint8_t)target->label;
            child->group = (uint8_t)target->group;
        }
    }
    model->closing_start[model->state_count] = (uint16_t)closings;
    model->child_start[model->state_count] = (uint16_t)children;
}

int kl_model_init(keyloom_word_model *model)
{
    keyloom_word_state *root = &model->states[root_state];
    root->junction = 1;
    root->label = 0;
    root->group = KL_TAG_OTHER;
    root->parent = -1;
    root->first_arc = -1;
    root->first_in = -1;
    root->entry = 0.0f;
    model->junctions[0] = (uint16_t)root_state;
    model->state_count = 1;
    model->junction_count = 1;
    model->arc_count = 0;
    model->overflow = 0;

    build_callsigns(model);
    build_words(model);
    normalise(model);
    list_emissions(model);
    list_junction_readers(model);
    list_arcs_by_target(model);
    return model->overflow == 0;
}

/* ---- decoding ---- */

/* Emission log scores of a character under a class label. */
static const float letter_under_letter = -3.258f;
static const float letter_under_any = -3.738f;
static const float digit_or_sign_under_class = -2.303f;
static const float digit_or_sign_under_any = -5.303f;

/* Word-end log term of a certain word end. */
static const float certain_word_end = 100.0f;
/* Confidence that marks a word closed by silence or the end of input. */
static const float closed_word = KL_LATTICE_CERTAIN_SPACE;
/* Keeps the log odds finite at certainty. */
static const float odds_floor = 0.00001f;

/* Below this a digit at a word end joins a following digit; at or above the other an inner digit
 * is separated from a following digit. The word model alone cannot tell "59 9" from "599". */
static const float weak_space = 0.25f;
static const float strong_space = 0.75f;

/* Repeated blocks of this many characters force a word end after the second copy. */
static const int32_t repeat_min = 4;
static const int32_t repeat_max = 10;
/* Repetitions are looked for only once the window holds more than this. */
static const int32_t repeat_window = 7;

static int is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

static int is_upper(uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}

static int is_lower(uint8_t c)
{
    return c >= 'a' && c <= 'z';
}

/* The letters of a two-letter symbol come in lower case and match only their own letter or a
 * letter class. */
float kl_word_emission(int32_t label, uint8_t c)
{
    if (is_lower(c)) {
        if (label == c - 'a' + 'A')
            return 0.0f;
        if (label == label_letter)
            return letter_under_letter;
        if (label == label_any)
            return letter_under_any;
        return KL_WORD_IMPOSSIBLE;
    }
    if (label == c)
        return 0.0f;
    if (is_digit(c)) {
        if (label == label_digit)
            return digit_or_sign_under_class;
    } else if (is_upper(c)) {
        if (label == label_letter)
            return letter_under_letter;
        if (label == label_any)
            return letter_under_any;
        return KL_WORD_IMPOSSIBLE;
    } else if (label == label_sign) {
        return digit_or_sign_under_class;
    }
    if (label == label_any)
        return digit_or_sign_under_any;
    return KL_WORD_IMPOSSIBLE;
}

/* A NaN reads as no space. */
float kl_word_space_transform(float p)
{
    float x = fminf(fmaxf((p - 0.5f) * 6.0f, -5.0f), 5.0f);
    return (tanhf(x) + 1.0f) * 0.5f;
}

static float word_end_term(float p)
{
    if (p == closed_word)
        return certain_word_end;
    if (p == 0.0f)
        return KL_WORD_IMPOSSIBLE;
    float f = kl_word_space_transform(p);
    return logf(f + odds_floor) - logf(1.0f - f + odds_floor);
}

static void restart(const keyloom_word_model *model, keyloom_word_decoder *word)
{
    for (int32_t s = 0; s < model->state_count; ++s) {
        word->tokens[s].score = KL_WORD_IMPOSSIBLE;
        word->tokens[s].length = 0;
        word->tokens[s].group = KL_TAG_OTHER;
    }
    word->tokens[root_state].score = 0.0f;
    memset(word->snapshots, 0, sizeof word->snapshots);
    word->pending_count = 0;
    word->forced_state = -1;
}

void kl_word_reset(const keyloom_decoder *decoder, keyloom_word_decoder *word)
{
    restart(&decoder->word_model, word);
    memset(&word->rescoring.terms, 0, sizeof word->rescoring.terms);
}

/* Forces the word end after a repeated block, unless the sender repeats it once more (the next
 * character is the block's first). */
static void install(const keyloom_word_model *model, keyloom_word_decoder *word, uint8_t next)
{
    keyloom_word_token x = word->tokens[word->forced_state];
    int32_t length = x.length;
    word->forced_state = -1;
    if (length <= 0 || length > word->pending_count ||
        word->pending[word->pending_count - length].ch == next)
        return;
    for (int32_t s = 0; s < model->state_count; ++s)
        word->tokens[s].score = KL_WORD_IMPOSSIBLE;
    word->tokens[root_state].score = 0.0f;
    word->tokens[root_state].length = length;
    word->tokens[root_state].group = x.group;
    /* The backtrack reads snapshots[i] as the word ending at pending character i: both copies
     * become words of the block's length. */
    keyloom_word_token block = {x.score, length, x.group};
    word->snapshots[word->pending_count - 1] = block;
    if (word->pending_count - length - 1 >= 0)
        word->snapshots[word->pending_count - length - 1] = block;
}

/* Best closing into the root of a word of exactly m characters that is neither a report nor a
 * keyword; -1 when none is possible. */
static int32_t repeated_word_state(const keyloom_word_model *model,
                                   const keyloom_word_decoder *word, int32_t m)
{
    int32_t best_state = -1;
    float best = KL_WORD_IMPOSSIBLE;
    for (int32_t a = model->states[root_state].first_in; a >= 0; a = model->arcs[a].next_in) {
        const keyloom_word_arc *arc = &model->arcs[a];
        const keyloom_word_token *source = &word->tokens[arc->from];
        if (source->group == KL_TAG_REPORT || source->group == KL_TAG_KEYWORD ||
            source->length != m)
            continue;
        float value = arc->weight + source->score;
        if (value > best) {
            best = value;
            best_state = arc->from;
        }
    }
    return best_state;
}

/* Looks for a block of 4 to 10 characters just received twice in a row and marks the word end
 * to force after it. */
static void check_repetition(const keyloom_word_model *model, keyloom_word_decoder *word,
                             int32_t half, const keyloom_character *character)
{
    const keyloom_character *p = word->pending;
    int32_t n = word->pending_count;
    int32_t limit = half < repeat_max ? half : repeat_max;
    int32_t m = repeat_min;
    for (; m <= limit; ++m) {
        int32_t j = 0;
        while (j < m && p[n - 1 - j].ch == p[n - 1 - m - j].ch)
            ++j;
        if (j == m)
            break;
    }
    if (m > limit)
        return;
    /* The pattern runs further back: this is no pair of copies. */
    if (2 * m < n && p[n - 2 * m - 1].ch == p[n - 1].ch)
        return;
    /* Both copies are already split at the same place. */
    for (int32_t j = 2; j <= m; ++j)
        if (p[n - j].spaces != 0 && p[n - m - j].spaces != 0)
            return;
    word->forced_state = repeated_word_state(model, word, m);
    if (word->forced_state >= 0 && character->confidence == closed_word)
        install(model, word, 0);
}

float kl_word_feed(const keyloom_decoder *decoder, keyloom_slot *slot,
                   const keyloom_character *character)
{
    const keyloom_word_model *model = &decoder->word_model;
    keyloom_word_decoder *word = &slot->word;
    keyloom_word_token *tokens = word->tokens;

    if (word->forced_state >= 0)
        install(model, word, character->ch);

    int32_t half;
    if (word->pending_count == KL_WORD_WINDOW) {
        memmove(&word->pending[0], &word->pending[1],
                (KL_WORD_WINDOW - 1) * sizeof word->pending[0]);
        memmove(&word->starts[0], &word->starts[1], (KL_WORD_WINDOW - 1) * sizeof word->starts[0]);
        memmove(&word->snapshots[0], &word->snapshots[1],
                KL_WORD_WINDOW * sizeof word->snapshots[0]);
        word->pending[KL_WORD_WINDOW - 1] = *character;
        half = KL_WORD_WINDOW / 2;
    } else {
        word->pending[word->pending_count] = *character;
        word->pending_count += 1;
        half = word->pending_count / 2;
    }
    int32_t n = word->pending_count;

    tokens[root_state].length = 0;

    /* Highest index first: every state reads its parent's value from before this character. */
    const float *emissions = model->emissions[character->ch];
    for (int32_t s = model->state_count - 1; s >= 1; --s) {
        const keyloom_word_state *state = &model->states[s];
        if (state->junction != 0)
            continue;
        keyloom_word_token token = tokens[state->parent];
        token.length += 1;
        token.group = state->group;
        token.score += state->entry + emissions[state->label];
        tokens[s] = token;
    }

    /* Junctions only close into later junctions or the root, so the root comes last. */
    for (int32_t j = 1; j <= model->junction_count; ++j) {
        int32_t junction = model->junctions[j == model->junction_count ? 0 : j];
        keyloom_word_token best = {KL_WORD_EMPTY, 0, 0};
        for (int32_t a = model->states[junction].first_in; a >= 0; a = model->arcs[a].next_in) {
            const keyloom_word_arc *arc = &model->arcs[a];
            float value = arc->weight + tokens[arc->from].score;
            if (value > best.score) {
                best.score = value;
                best.length = tokens[arc->from].length;
                best.group = tokens[arc->from].group;
            }
        }
        tokens[junction] = best;
    }

    float term = word_end_term(character->confidence);
    tokens[root_state].score += term;

    if (n > repeat_window)
        check_repetition(model, word, half, character);

    word->snapshots[n - 1] = tokens[root_state];
    return term;
}

/* Blanks after the last character of a word. A weak word end between two digits joins them. */
static int32_t spaces_after_word(const keyloom_word_decoder *word, int32_t e)
{
    const keyloom_character *c = &word->pending[e];
    if (c->confidence < weak_space) {
        int joins =
            is_digit(c->ch) && e + 1 < word->pending_count && is_digit(word->pending[e + 1].ch);
        return joins ? 0 : 1;
    }
    return c->confidence == closed_word ? 2 : 1;
}

/* Blanks after a character inside a word. A strong space between two digits separates them. */
static int32_t spaces_inside_word(const keyloom_word_decoder *word, int32_t i)
{
    const keyloom_character *c = &word->pending[i];
    if (is_digit(c->ch) && is_digit(word->pending[i + 1].ch) && c->confidence >= strong_space)
        return c->confidence == closed_word ? 2 : 1;
    return 0;
}

/* Before n records are merged into the committed list: the display records copied from committed
 * ones the merge may rewrite (from the first at or after the new records' start, or all when a full
 * list drops its front) are no longer known equal, so the next preview copies them again. */
static void forget_changed_display(keyloom_slot *slot, const keyloom_character *records, uint64_t n)
{
    const keyloom_char_list *committed = &slot->committed;
    uint64_t from = committed->count;
    while (from > 0 &&
           (uint64_t)committed->records[from - 1].position >= (uint64_t)records[0].position)
        --from;
    if (committed->count + n > KL_CHAR_LIST_CAPACITY)
        from = 0;
    if (slot->display_kept > from)
        slot->display_kept = from;
}

/* Pauses of this many dots end a word: more than the three between characters, less than the
 * seven between words. */
static const double word_space_dots = 5.0;
/* A dot lasts 1.2 s / WPM; an unknown speed counts as this slow. */
static const double dot_seconds_per_wpm = 1.2;
static const double slowest_wpm = 10.0;

uint64_t kl_word_space_frames(const keyloom_decoder *decoder, const keyloom_slot *slot)
{
    const double wpm = slot->stats.wpm > slowest_wpm ? slot->stats.wpm : slowest_wpm;
    const double frame_seconds =
        (double)decoder->geometry.hop / (double)decoder->config.sample_rate;
    return (uint64_t)(word_space_dots * dot_seconds_per_wpm / wpm / frame_seconds + 0.5);
}

/* The search frame after which a pending character ended, from its position. */
static uint64_t character_end(const keyloom_character *c)
{
    return (uint64_t)c->position / KL_LATTICE_POSITION_STEP + 1;
}

/* A gap in reception cuts what the sender was keying when it began or ended: the characters back
 * to the last pause as long as a word space, and on to the next. The word model may split them
 * into words at shorter pauses ("S56" "P" where the gap cut "S56PW"), so the run of characters,
 * not the word, decides. Its characters carry KL_SOURCE_GAP from then on. */
static void mark_cut_runs(const keyloom_decoder *decoder, keyloom_word_decoder *word,
                          uint64_t margin)
{
    int32_t first = 0;
    for (int32_t i = 0; i < word->pending_count; ++i) {
        const uint64_t end = character_end(&word->pending[i]);
        const int last = i + 1 == word->pending_count;
        if (!last && word->starts[i + 1] < end + margin)
            continue;
        if (kl_gap_near(decoder, word->starts[first], end, margin))
            for (int32_t k = first; k <= i; ++k)
                word->pending[k].source |= KL_SOURCE_GAP;
        first = i + 1;
    }
}

void kl_word_mark_cut(keyloom_slot *slot, uint64_t from)
{
    keyloom_word_decoder *word = &slot->word;
    for (int32_t i = 0; i < word->pending_count; ++i)
        if (character_end(&word->pending[i]) >= from)
            word->pending[i].source |= KL_SOURCE_GAP;
    keyloom_char_list *committed = &slot->committed;
    uint64_t first = committed->count;
    while (first > 0 && character_end(&committed->records[first - 1]) >= from)
        --first;
    if (first == committed->count)
        return;
    for (uint64_t i = first; i < committed->count; ++i)
        committed->records[i].source |= KL_SOURCE_GAP;
    /* The display copied these records as they were: the next preview copies them again. */
    if (slot->display_kept > first)
        slot->display_kept = first;
    word->emits++;
}

void kl_word_emit(const keyloom_decoder *decoder, keyloom_slot *slot, int32_t final_flag)
{
    const keyloom_word_model *model = &decoder->word_model;
    keyloom_word_decoder *word = &slot->word;
    keyloom_word_token *tokens = word->tokens;
    int32_t n = word->pending_count;
    if (n == 0)
        return;

    float d;
    int32_t b;
    int32_t g;
    if (final_flag) {
        word->pending[n - 1].confidence = closed_word;
        d = tokens[root_state].score;
        b = tokens[root_state].length;
        g = tokens[root_state].group;
    } else {
        /* The best word still in progress. */
        d = KL_WORD_EMPTY;
        b = 1;
        g = KL_TAG_OTHER;
        for (int32_t s = 0; s < model->state_count; ++s) {
            if (model->states[s].junction != 0 || !(tokens[s].score > d))
                continue;
            d = tokens[s].score;
            b = tokens[s].length;
            g = tokens[s].group;
        }
    }

    int32_t e = n - 1;
    for (;;) {
        int32_t k = b > 1 ? b : 1;
        if (k > e + 1)
            k = e + 1;
        int32_t s = e - k;
        for (int32_t i = s + 1; i <= e; ++i)
            word->pending[i].tag = g;
        word->pending[e].spaces = spaces_after_word(word, e);
        for (int32_t i = s + 1; i < e; ++i)
            word->pending[i].spaces = spaces_inside_word(word, i);
        if (s < 0)
            break;
        e = s;
        b = word->snapshots[s].length;
        g = word->snapshots[s].group;
    }

    if (decoder->gap_count)
        mark_cut_runs(decoder, word, kl_word_space_frames(decoder, slot));
    forget_changed_display(slot, word->pending, (uint64_t)n);
    kl_message_merge(&slot->committed, word->pending, (uint64_t)n);
    slot->committed_flag = 1;
    word->emits++;

    for (int32_t s = 0; s < model->state_count; ++s)
        tokens[s].score -= d;

    if (final_flag)
        restart(model, word);
}

void kl_word_lattice_commit(const keyloom_decoder *decoder, keyloom_slot *slot, int32_t n)
{
    const keyloom_lattice *lattice = &slot->search.lattice;
    int32_t count = n < lattice->path_count ? n : lattice->path_count;
    for (int32_t i = 0; i < count; ++i) {
        const keyloom_lattice_arc *arc = &lattice->arcs[lattice->path[i]];
        const char *text = kl_wfst_text(arc->symbol);
        for (int32_t j = 0; text[j]; ++j) {
            keyloom_character c{};
            c.ch = (uint8_t)text[j];
            c.tag = KL_TAG_OTHER;
            c.position = (int64_t)((arc->stop_frame - 1) * KL_LATTICE_POSITION_STEP + (uint64_t)j);
            c.source = arc->doubtful;
            c.confidence = text[j + 1] ? KL_LATTICE_INNER_SPACE : arc->space_prob;
            c.spaces = 0;
            kl_word_feed(decoder, slot, &c);
            slot->word.starts[slot->word.pending_count - 1] = arc->start_frame;
        }
        kl_word_emit(decoder, slot, 0);
    }
}
