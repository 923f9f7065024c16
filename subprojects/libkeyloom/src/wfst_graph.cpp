/*
 * The Morse code graph walked by every channel's beam search. The node and edge tables are built
 * at compile time from the code table below, so the codes are the one place to change them.
 */
#include <math.h>

#include "keyloom_internal.h"

const char *const kl_wfst_symbols[KL_WFST_SYMBOLS] = {
    "",  "*", ",", ".", "/", "0", "1", "2", "3", "4",  "5",  "6",  "7",  "8",  "9",  "=",  "?",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",  "K",  "L",  "M",  "N",  "O",  "P",  "Q",
    "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "ar", "as", "bk", "cq", "dx", "kn", "sk",
};

// Pairs an index into kl_wfst_symbols with its element string. Several entries may carry the same
// symbol, one per accepted variant.
struct wfst_graph_code {
    uint16_t symbol;
    const char *elements; /* '.' dot, '-' dash */
};

/* Each character's codes; the second and later ones are variants keyed with one element too
 * many or too few, which operators send often enough to be worth decoding. */
static constexpr wfst_graph_code wfst_codes[] = {
    {2, "--..--"},    {3, ".-.-.-"},   {4, "-..-."},   {5, "-----"},   {6, ".----"},
    {6, ".-----"},    {7, "..---"},    {7, "..----"},  {7, "...---"},  {8, "...--"},
    {8, "....--"},    {9, "....-"},    {9, ".....-"},  {10, "....."},  {10, "......"},
    {10, "......."},  {11, "-...."},   {11, "-....."}, {12, "--..."},  {12, "--...."},
    {13, "---.."},    {13, "---..."},  {14, "----."},  {15, "-...-"},  {15, "-....-"},
    {15, "-.....-"},  {16, "..--.."},  {16, ".--.."},  {16, "..--."},  {16, "..--..."},
    {16, "...--.."},  {17, ".-"},      {18, "-..."},   {19, "-.-."},   {20, "-.."},
    {21, "."},        {22, "..-."},    {23, "--."},    {24, "...."},   {25, ".."},
    {26, ".---"},     {27, "-.-"},     {28, ".-.."},   {29, "--"},     {30, "-."},
    {31, "---"},      {32, ".--."},    {33, "--.-"},   {34, ".-."},    {35, "..."},
    {36, "-"},        {37, "..-"},     {38, "...-"},   {39, ".--"},    {40, "-..-"},
    {41, "-.--"},     {42, "--.."},    {43, ".-.-."},  {44, ".-..."},  {45, "-...-.-"},
    {46, "-.-.--.-"}, {47, "-..-..-"}, {48, "-.--."},  {49, "...-.-"},
};

/* Log priors of entering each element kind: single-precision natural logarithms of the timing
 * model's kind weights (after an element: gaps 0.65 + 0.23 + 0.12; after a pause: 0.58 + 0.42). */
static constexpr float weight_dot = -0.54472715f;          /* ln 0.58 */
static constexpr float weight_dash = -0.86750054f;         /* ln 0.42 */
static constexpr float weight_element_gap = -0.43078291f;  /* ln 0.65 */
static constexpr float weight_character_gap = -1.4696760f; /* ln 0.23 */
static constexpr float weight_word_gap = -2.1202636f;      /* ln 0.12 */
static constexpr float weight_stay = 0.0f; /* self-loops and the word gap's way home */

/* A code prefix is a number: a leading 1 followed by one bit per element (1 dash, 0 dot). The
 * longest code has 8 elements, so every prefix and the empty one lie below 2^9. */
static constexpr uint32_t prefix_empty = 1;
// Builder arrays are indexed by prefix, so this bound also sizes the breadth-first queue. It is
// 2^9, one past the largest 8-element prefix.
static constexpr uint32_t prefix_space = 512;

// Appending a dot shifts the prefix left and adds a 0 bit. For example, ".-" goes 1 → 2 → 5
// (binary 101), and "-." goes 1 → 3 → 6 (binary 110), so codes of different lengths never collide.
static constexpr uint32_t prefix_dot_child(uint32_t prefix)
{
    return prefix * 2;
}
static constexpr uint32_t prefix_dash_child(uint32_t prefix)
{
    return prefix * 2 + 1;
}

// node_total and edge_total count every append, including those past the array ends. That lets the
// static_asserts below catch a code table that yields too many nodes or edges.
struct wfst_graph_tables {
    keyloom_wfst_node nodes[KL_WFST_NODES];
    keyloom_wfst_edge edges[KL_WFST_EDGE_ROWS];
    uint32_t node_total;
    uint32_t edge_total;
};

// Maps each prefix to the ids of its element node and its gap nodes, with node_prefix as the
// reverse map from node id to prefix. symbol_of is zero where no code ends.
struct wfst_graph_builder {
    bool is_prefix[prefix_space];
    uint16_t symbol_of[prefix_space];
    uint16_t down_node[prefix_space];
    uint16_t gap_node[prefix_space];
    uint16_t character_gap_node[prefix_space];
    uint16_t word_gap_node[prefix_space];
    uint32_t node_prefix[KL_WFST_NODES];
};

// Children of an 8-element prefix reach 512 or more. They are reported absent instead of indexing
// past the arrays.
static constexpr bool has_prefix(const wfst_graph_builder &b, uint32_t prefix)
{
    return prefix < prefix_space && b.is_prefix[prefix];
}

static constexpr bool has_child(const wfst_graph_builder &b, uint32_t prefix)
{
    return has_prefix(b, prefix_dot_child(prefix)) || has_prefix(b, prefix_dash_child(prefix));
}

// The counter advances even when the table is full, so an overflow still shows in node_total. Tone
// is root for the root, down for kinds up to KL_KIND_DASH, and up for the gap kinds.
static constexpr void append_node(wfst_graph_tables &t, wfst_graph_builder &b, uint32_t prefix,
                                  uint8_t kind)
{
    uint32_t n = t.node_total++;
    if (n >= KL_WFST_NODES)
        return;
    t.nodes[n].symbol = b.symbol_of[prefix];
    t.nodes[n].kind = kind;
    t.nodes[n].tone = kind == KL_WFST_KIND_ROOT ? (uint8_t)KL_WFST_TONE_ROOT
                      : kind <= KL_KIND_DASH    ? (uint8_t)KL_WFST_TONE_DOWN
                                                : (uint8_t)KL_WFST_TONE_UP;
    b.node_prefix[n] = prefix;
}

// The target's class is its kind, capped at the pause class. Edges of a node stay contiguous only
// because the third pass of build_tables appends all of one node's edges before moving to the
// next.
static constexpr void append_edge(wfst_graph_tables &t, uint16_t from, uint16_t target,
                                  uint16_t symbol, float weight)
{
    uint32_t e = t.edge_total++;
    if (e >= KL_WFST_EDGES || target >= KL_WFST_NODES)
        return;
    uint8_t kind = t.nodes[target].kind;
    t.edges[e].target = target;
    t.edges[e].target_class = kind < KL_WFST_CLASS_PAUSE ? kind : (uint8_t)KL_WFST_CLASS_PAUSE;
    t.edges[e].symbol = symbol;
    t.edges[e].weight = weight;
    t.nodes[from].edge_count++;
}

// Leads to the one-element dot and dash nodes. A gap node passes its finished character as the
// edge symbol, so the character is emitted on entering the next element.
static constexpr void append_first_element_edges(wfst_graph_tables &t, const wfst_graph_builder &b,
                                                 uint16_t from, uint16_t symbol)
{
    append_edge(t, from, b.down_node[prefix_dot_child(prefix_empty)], symbol, weight_dot);
    append_edge(t, from, b.down_node[prefix_dash_child(prefix_empty)], symbol, weight_dash);
}

// Runs at compile time in three passes: mark every prefix of every code, create nodes breadth
// first, then add each node's outgoing edges.
static constexpr wfst_graph_tables build_tables()
{
    wfst_graph_tables t{};
    wfst_graph_builder b{};

    for (const wfst_graph_code &code : wfst_codes) {
        uint32_t prefix = prefix_empty;
        for (const char *c = code.elements; *c; c++) {
            // Any character other than '-' counts as a dot. If two codes have identical elements,
            // the later entry's symbol wins.
            prefix = *c == '-' ? prefix_dash_child(prefix) : prefix_dot_child(prefix);
            b.is_prefix[prefix] = true;
        }
        b.symbol_of[prefix] = code.symbol;
    }

    // The root must be node 0, because word-gap edges and the reachability check both address it
    // as 0.
    append_node(t, b, prefix_empty, KL_WFST_KIND_ROOT);

    /* Breadth first from the empty prefix, dash child before dot child. */
    uint32_t queue[prefix_space] = {};
    uint32_t head = 0, tail = 0;
    queue[tail++] = prefix_empty;
    while (head < tail) {
        uint32_t prefix = queue[head++];
        // A non-empty prefix gets a down node whose kind is set by its last element (low bit 1
        // means dash). It also gets an element gap if the code can continue, and a character gap
        // plus a word gap if a code ends there.
        if (prefix != prefix_empty) {
            b.down_node[prefix] = (uint16_t)t.node_total;
            append_node(t, b, prefix, prefix & 1 ? (uint8_t)KL_KIND_DASH : (uint8_t)KL_KIND_DOT);
            if (has_child(b, prefix)) {
                b.gap_node[prefix] = (uint16_t)t.node_total;
                append_node(t, b, prefix, KL_KIND_ELEMENT_GAP);
            }
            if (b.symbol_of[prefix]) {
                b.character_gap_node[prefix] = (uint16_t)t.node_total;
                append_node(t, b, prefix, KL_KIND_CHAR_GAP);
                b.word_gap_node[prefix] = (uint16_t)t.node_total;
                append_node(t, b, prefix, KL_KIND_WORD_GAP);
            }
        }
        if (has_prefix(b, prefix_dash_child(prefix)))
            queue[tail++] = prefix_dash_child(prefix);
        if (has_prefix(b, prefix_dot_child(prefix)))
            queue[tail++] = prefix_dot_child(prefix);
    }

    // first_edge is recorded before any append, and the self-loop is always appended first, as
    // self_loops_first requires.
    for (uint32_t n = 0; n < t.node_total && n < KL_WFST_NODES; n++) {
        uint16_t node = (uint16_t)n;
        uint32_t prefix = b.node_prefix[n];
        uint16_t symbol = b.symbol_of[prefix];
        t.nodes[n].first_edge = (uint16_t)t.edge_total;
        append_edge(t, node, node, KL_WFST_SYMBOL_NONE, weight_stay);
        switch (t.nodes[n].kind) {
        case KL_WFST_KIND_ROOT:
            append_first_element_edges(t, b, node, KL_WFST_SYMBOL_NONE);
            break;
        case KL_KIND_DOT:
        case KL_KIND_DASH:
            // An element leaves to its element gap only if the code can continue, and to the two
            // character-ending gaps only if a symbol ends here. A dot of a prefix that is neither
            // would keep just its self-loop.
            if (has_child(b, prefix))
                append_edge(t, node, b.gap_node[prefix], KL_WFST_SYMBOL_NONE, weight_element_gap);
            if (symbol) {
                append_edge(t, node, b.character_gap_node[prefix], KL_WFST_SYMBOL_NONE,
                            weight_character_gap);
                append_edge(t, node, b.word_gap_node[prefix], KL_WFST_SYMBOL_NONE, weight_word_gap);
            }
            break;
        case KL_KIND_ELEMENT_GAP:
            // The element gap is the only way deeper into the code tree, choosing dot or dash by
            // the usual kind weights.
            if (has_prefix(b, prefix_dot_child(prefix)))
                append_edge(t, node, b.down_node[prefix_dot_child(prefix)], KL_WFST_SYMBOL_NONE,
                            weight_dot);
            if (has_prefix(b, prefix_dash_child(prefix)))
                append_edge(t, node, b.down_node[prefix_dash_child(prefix)], KL_WFST_SYMBOL_NONE,
                            weight_dash);
            break;
        case KL_KIND_CHAR_GAP:
            append_first_element_edges(t, b, node, symbol);
            break;
        // The word gap emits its symbol both on its zero-weight edge home to the root and on the
        // edges that start the next character directly.
        case KL_KIND_WORD_GAP:
            append_edge(t, node, 0, symbol, weight_stay);
            append_first_element_edges(t, b, node, symbol);
            break;
        }
    }
    return t;
}

// Built once at compile time. The two asserts pin the totals that the headers' array sizes assume.
static constexpr wfst_graph_tables wfst_graph = build_tables();
static_assert(wfst_graph.node_total == KL_WFST_NODES, "the codes must give 256 graph nodes");
static_assert(wfst_graph.edge_total == KL_WFST_EDGES, "the codes must give 831 graph edges");

struct wfst_graph_lanes {
    keyloom_wfst_lanes nodes[KL_WFST_NODES];
};
static_assert(sizeof(keyloom_wfst_lanes) == KL_CACHE_LINE,
              "a node's lanes must fill one cache line");

// Lays out each node's edges across lanes. Unused lanes keep weight -inf, so they never win a
// maximum. down is all ones for edges into an element node and zero for edges into a pause node.
static constexpr wfst_graph_lanes build_lanes(const wfst_graph_tables &t)
{
    wfst_graph_lanes l{};
    for (uint32_t n = 0; n < KL_WFST_NODES; n++) {
        for (uint32_t i = 0; i < KL_WFST_LANES; i++) {
            l.nodes[n].weight[i] = -__builtin_inff();
            l.nodes[n].down[i] = 0;
        }
        l.nodes[n].first_edge = t.nodes[n].first_edge;
        // Root nodes read the duration table's separate root row; every other node reads the row
        // of its own kind.
        l.nodes[n].duration_row =
            t.nodes[n].kind == KL_WFST_KIND_ROOT ? (uint8_t)KL_WFST_ROOT_ROW : t.nodes[n].kind;
        // Edges beyond KL_WFST_LANES would be dropped silently here; edges_fit_lanes turns that
        // case into a build failure.
        for (uint32_t i = 0; i < t.nodes[n].edge_count && i < KL_WFST_LANES; i++) {
            const keyloom_wfst_edge &e = t.edges[t.nodes[n].first_edge + i];
            l.nodes[n].weight[i] = e.weight;
            l.nodes[n].down[i] = e.target_class == KL_WFST_CLASS_PAUSE ? 0u : ~0u;
            l.nodes[n].state[i] = KL_WFST_STATE(e.target, e.target == 0 ? 0u : 1u);
            l.nodes[n].target[i] = (uint8_t)e.target;
            l.nodes[n].symbol[i] = (uint8_t)e.symbol;
        }
    }
    return l;
}

static constexpr bool edges_fit_lanes(const wfst_graph_tables &t)
{
    // Runs as a compile-time assertion, because build_lanes truncates rather than failing.
    for (uint32_t n = 0; n < KL_WFST_NODES; n++)
        if (t.nodes[n].edge_count > KL_WFST_LANES)
            return false;
    return true;
}
static_assert(edges_fit_lanes(wfst_graph), "every node's edges must fit its lanes");

/* The expansion takes lane 0 as the edge that stays in the node and every other lane as one that
 * leaves it. */
static constexpr bool self_loops_first(const wfst_graph_tables &t)
{
    for (uint32_t n = 0; n < KL_WFST_NODES; n++)
        for (uint32_t i = 0; i < t.nodes[n].edge_count; i++)
            if ((t.edges[t.nodes[n].first_edge + i].target == n) != (i == 0))
                return false;
    return true;
}
static_assert(self_loops_first(wfst_graph),
              "every node's first edge, and only that, must be its self-loop");

// Built only after the asserts above have passed for the same tables.
static constexpr wfst_graph_lanes wfst_lanes = build_lanes(wfst_graph);

// These pointers expose the compile-time tables to the rest of the search without copying them.
const keyloom_wfst_node *const kl_wfst_nodes = wfst_graph.nodes;
const keyloom_wfst_edge *const kl_wfst_edges = wfst_graph.edges;
const keyloom_wfst_lanes *const kl_wfst_lanes = wfst_lanes.nodes;

// Rejects a node unless all of these hold: it has one to four edges, they fit the edge table, its
// symbol and kind are in range, and every edge has an in-range target and symbol, a finite weight,
// a class matching its target's kind and no duplicate target.
static int node_valid(const keyloom_wfst_node *nodes, const keyloom_wfst_edge *edges, uint32_t n)
{
    const keyloom_wfst_node *node = &nodes[n];
    if (node->edge_count < 1 || node->edge_count > 4)
        return 0;
    if ((uint32_t)node->first_edge + node->edge_count > KL_WFST_EDGES)
        return 0;
    if (node->symbol >= KL_WFST_SYMBOLS || node->kind > KL_WFST_KIND_ROOT)
        return 0;
    for (uint32_t i = 0; i < node->edge_count; i++) {
        const keyloom_wfst_edge *edge = &edges[node->first_edge + i];
        if (edge->target >= KL_WFST_NODES || edge->symbol >= KL_WFST_SYMBOLS)
            return 0;
        if (!isfinite(edge->weight))
            return 0;
        uint8_t kind = nodes[edge->target].kind;
        uint8_t expected = kind < KL_WFST_CLASS_PAUSE ? kind : (uint8_t)KL_WFST_CLASS_PAUSE;
        if (edge->target_class != expected)
            return 0;
        for (uint32_t j = 0; j < i; j++)
            if (edges[node->first_edge + j].target == edge->target)
                return 0;
    }
    return 1;
}

// Works on whichever node and edge tables are passed in. It fails if any node is malformed or any
// node cannot be reached from node 0.
int kl_wfst_graph_check(const keyloom_wfst_node *nodes, const keyloom_wfst_edge *edges)
{
    for (uint32_t n = 0; n < KL_WFST_NODES; n++)
        if (!node_valid(nodes, edges, n))
            return 0;

    /* Reachability from the root: a pass that marks nothing new ends the walk early, which gives
     * the same marks as running all 256 passes. */
    uint8_t marked[KL_WFST_NODES] = {1};
    // Each pass that grows marks at least one new node, so at most KL_WFST_NODES passes are
    // needed. A pass that marks nothing means the walk has reached its fixed point.
    for (uint32_t pass = 0; pass < KL_WFST_NODES; pass++) {
        int grew = 0;
        for (uint32_t n = 0; n < KL_WFST_NODES; n++) {
            if (!marked[n])
                continue;
            for (uint32_t i = 0; i < nodes[n].edge_count; i++) {
                uint16_t target = edges[nodes[n].first_edge + i].target;
                if (!marked[target]) {
                    marked[target] = 1;
                    grew = 1;
                }
            }
        }
        if (!grew)
            break;
    }
    for (uint32_t n = 0; n < KL_WFST_NODES; n++)
        if (!marked[n])
            return 0;
    return 1;
}

// Applies the check to the compile-time tables.
int kl_wfst_graph_valid(void)
{
    return kl_wfst_graph_check(kl_wfst_nodes, kl_wfst_edges);
}
