/*
 * A channel slot set up by hand for the stages after the beam search: a decoder record with its
 * word model, and a slot with its timing model, an empty event store and lattice and a fresh word
 * decoder. Character and element events are interned into the slot's store by the helpers.
 */
#ifndef SEARCH_CHANNEL_H
#define SEARCH_CHANNEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {

/* Graph node a character's emitting edge enters: the dot that starts the next character. */
constexpr uint8_t kNextCharacterTag = 5;

/* Frames from one character slot of the test keying to the next, and the key-down and pause
 * frames of each. */
constexpr uint64_t kCharacterPeriod = 20;
constexpr uint64_t kCharacterMark = 8;
constexpr int32_t kCharacterPause = 12;

struct SearchChannel {
  explicit SearchChannel(double timeScale = 1.0);

  keyloom_hypothesis& hypothesis(uint32_t i);
  /* Makes the beam n copies of its first hypothesis. */
  void setBeam(uint32_t n);

  uint16_t intern(uint16_t parent, const keyloom_event& content, uint8_t tag = 0);
  /* The character of symbol text at character slot `place` of the test keying: keyed from frame
   * place x kCharacterPeriod + 1 to kCharacterMark frames later, then a pause of kCharacterPause
   * frames. */
  static keyloom_event character(const char* text, uint64_t place, float score,
                                 float spaceProb = -1.0f);
  /* Characters of text (one per byte; '^' followed by two lower-case letters is one two-letter
   * symbol) from character slot `place` on, each scoring `score`, appended to chain `parent`;
   * returns the new head. */
  uint16_t spell(uint16_t parent, const std::string& text, uint64_t place = 0, float score = -1.0f,
                 float spaceProb = -1.0f);
  static keyloom_event element(uint64_t end, int32_t length);

  /* The committed list as text with its blanks, and the same layout with each character's tag. */
  std::string committedText() const;
  std::string committedTags() const;

  std::unique_ptr<keyloom_decoder> decoder;
  std::unique_ptr<keyloom_slot> slot;
  std::vector<keyloom_word_token> tokens;
};

/* Index of a symbol's text in kl_wfst_symbols; 0 when there is none. */
uint16_t symbolOf(const char* text);

}  // namespace kestrune

#endif
