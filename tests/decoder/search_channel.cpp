/*
 * Builds a decoder record and a channel slot by hand, with its word model, tokens, word decoder,
 * stats, search state, lattice and durations set up in turn. Helpers make character and element
 * events and intern them into the slot's event store. spell chains one character event per symbol,
 * with timing fixed by the test keying's period, mark and pause. The committed list is rendered
 * back as characters or tag digits followed by their blanks.
 */
#include "search_channel.h"

#include <cstring>

namespace kestrune {

uint16_t symbolOf(const char* text) {
  // Index 0 is never matched, so 0 can mean "not found".
  for (uint16_t i = 1; i < KL_WFST_SYMBOLS; i++)
    if (std::strcmp(kl_wfst_symbols[i], text) == 0) return i;
  return 0;
}

SearchChannel::SearchChannel(double timeScale)
    : decoder(std::make_unique<keyloom_decoder>()), slot(std::make_unique<keyloom_slot>()) {
  kl_config_init(&decoder->config);
  decoder->time_scale = timeScale;
  kl_model_init(&decoder->word_model);
  // Tokens are sized from the word model's state count, so the model must be initialised first and
  // the word decoder reset only after the pointer is set.
  tokens.resize(decoder->word_model.state_count);
  slot->word.tokens = tokens.data();
  kl_word_reset(decoder.get(), &slot->word);
  kl_stats_init(&decoder->config, &slot->stats);
  kl_wfst_reset_search_state(&slot->search);
  kl_wfst_lattice_clear(&slot->search.lattice);
  kl_wfst_durations(decoder.get(), slot.get());
}

keyloom_hypothesis& SearchChannel::hypothesis(uint32_t i) {
  return slot->search.beams.hypotheses[i];
}

void SearchChannel::setBeam(uint32_t n) {
  // n of 0 or 1 copies nothing and only sets the count.
  for (uint32_t i = 1; i < n; i++) hypothesis(i) = hypothesis(0);
  slot->search.beams.count = n;
}

uint16_t SearchChannel::intern(uint16_t parent, const keyloom_event& content, uint8_t tag) {
  return kl_wfst_intern(&slot->search.store, parent, &content, tag);
}

keyloom_event SearchChannel::character(const char* text, uint64_t place, float score,
                                       float spaceProb) {
  keyloom_event e{};
  // Frames are 1-based: place 2 keys frames 41 to 48.
  e.start_frame = place * kCharacterPeriod + 1;
  e.end_frame = e.start_frame + kCharacterMark - 1;
  e.space_prob = spaceProb;
  e.score = score;
  e.length = kCharacterPause;
  e.symbol = symbolOf(text);
  e.is_symbol = 1;
  return e;
}

uint16_t SearchChannel::spell(uint16_t parent, const std::string& text, uint64_t place, float score,
                              float spaceProb) {
  for (size_t i = 0; i < text.size(); i++, place++) {
    std::string symbol = text.substr(i, 1);
    // After the caret, i += 2 and the loop's i++ step past all three bytes, while place still
    // advances by one.
    if (text[i] == '^') {
      symbol = text.substr(i + 1, 2);
      i += 2;
    }
    parent = intern(parent, character(symbol.c_str(), place, score, spaceProb), kNextCharacterTag);
  }
  return parent;
}

keyloom_event SearchChannel::element(uint64_t end, int32_t length) {
  keyloom_event e{};
  // The start uses the absolute length, so a negative length marks the same span: end 30 with
  // length -4 covers frames 27 to 30.
  e.start_frame = end + 1 - static_cast<uint64_t>(length < 0 ? -length : length);
  e.end_frame = end;
  e.length = length;
  return e;
}

static std::string render(const keyloom_char_list& list, bool tags) {
  std::string out;
  for (uint64_t i = 0; i < list.count; i++) {
    const keyloom_character& c = list.records[i];
    out += tags ? static_cast<char>('0' + c.tag) : static_cast<char>(c.ch);
    out.append(static_cast<size_t>(c.spaces), ' ');
  }
  return out;
}

std::string SearchChannel::committedText() const { return render(slot->committed, false); }

std::string SearchChannel::committedTags() const { return render(slot->committed, true); }

}  // namespace kestrune
