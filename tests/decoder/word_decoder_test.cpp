/*
 * Tests the word decoder by building a word model with kl_model_init, pointing the slot's word
 * search at a token array sized to that model, and then driving it one character at a time through
 * kl_word_feed and kl_word_emit. The fixture gives each character a rising position and a space
 * confidence chosen by a one-letter code. Each case therefore reads as a text string paired with a
 * code string of the same length. Results are read back from the slot's committed records,
 * rendered either as characters or as tags with each record's blank count appended. Most tests
 * also check that the search settles back at its root afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keyloom_internal.h"

namespace kestrune {
namespace {

/* Word-space probability of a fed character, by code: '.' none likely, '|' likely, '!' certain
 * (silence), '~' undecided, 'c' first letter of a two-letter symbol. */
float spaceProbability(char code) {
  // ReturnsTheWordEndTerm pins the decoder's answer to each code: '!' (2.0) yields exactly 100,
  // '~' (0.5) yields 0, '|' more than 4 and 'c' less than -5.
  switch (code) {
    case '|':
      return 0.9f;
    case '!':
      return 2.0f;
    case '~':
      return 0.5f;
    case 'c':
      return 0.001f;
    default:
      // Any other code, '.' included, gets 0.05.
      return 0.05f;
  }
}

struct WordDecoder : ::testing::Test {
  std::unique_ptr<keyloom_decoder> decoder = std::make_unique<keyloom_decoder>();
  std::unique_ptr<keyloom_slot> slot = std::make_unique<keyloom_slot>();
  // Owned here and lent to slot->word.tokens in SetUp, so it must not be resized afterwards:
  // reallocation would leave that pointer dangling.
  std::vector<keyloom_word_token> tokens;
  // Starts at 256 and steps by 256 per fed character, so the first character sits at 256, the
  // second at 512, and so on.
  int64_t nextPosition = 256;

  void SetUp() override {
    // The model must exist before tokens is sized, because the token count is the model's
    // state_count.
    ASSERT_EQ(kl_model_init(&decoder->word_model), 1);
    tokens.resize(decoder->word_model.state_count);
    slot->word.tokens = tokens.data();
    // Reset only after the tokens pointer is bound, since the reset writes into that array.
    kl_word_reset(decoder.get(), &slot->word);
  }

  // Returns kl_word_feed's result so that ReturnsTheWordEndTerm can inspect the word-end term
  // directly.
  float feed(char ch, char code) {
    keyloom_character c{};
    c.ch = static_cast<uint8_t>(ch);
    c.position = nextPosition;
    nextPosition += 256;
    c.confidence = spaceProbability(code);
    return kl_word_feed(decoder.get(), slot.get(), &c);
  }

  /* Feeds text as the search commits it: one emission after every character, a final one at
   * the end. */
  void send(const std::string& text, const std::string& codes, bool close = true) {
    for (size_t i = 0; i < text.size(); ++i) {
      feed(text[i], codes[i]);
      // A non-final emission after every character, as the search commits text.
      kl_word_emit(decoder.get(), slot.get(), 0);
    }
    // Leaving close false lets a test issue the final emission itself, as
    // FinalEmissionClosesTheWordWithTwoBlanks does.
    if (close) kl_word_emit(decoder.get(), slot.get(), 1);
  }

  /* The committed characters with their blanks, and the same layout with each character's tag. */
  std::string text() const { return render(false); }
  std::string tags() const { return render(true); }

  std::string render(bool tag) const {
    std::string out;
    for (uint64_t i = 0; i < slot->committed.count; ++i) {
      const keyloom_character& c = slot->committed.records[i];
      // A tag is shown as the digit '0' + tag, so the expected tag strings use one digit per
      // character.
      out += tag ? static_cast<char>('0' + c.tag) : static_cast<char>(c.ch);
      // Blanks follow their character, so a closed stream ends in two blanks, for example "TU  ".
      out.append(static_cast<size_t>(c.spaces), ' ');
    }
    return out;
  }

  bool atCleanRoot() const {
    // The clean root means nothing pending, no forced state, score 0 at state 0 and every other
    // token at KL_WORD_IMPOSSIBLE.
    if (slot->word.pending_count != 0 || slot->word.forced_state != -1 || tokens[0].score != 0.0f)
      return false;
    for (size_t s = 1; s < tokens.size(); ++s)
      if (tokens[s].score != KL_WORD_IMPOSSIBLE) return false;
    return true;
  }
};

TEST_F(WordDecoder, SegmentsAndTagsACharacterStream) {
  struct Case {
    const char* label;
    const char* sent;
    const char* codes;
    const char* text;
    const char* tags;
  };
  // Code strings align with the sent text: in "CQDEDL1ABCK" with ".|.|.....||", the '|' under Q
  // and E puts a blank after each, giving "CQ DE DL1ABC K  ".
  const Case cases[] = {
      {"call", "CQDEDL1ABCK", ".|.|.....||", "CQ DE DL1ABC K  ", "33 33 555555 1  "},
      {"two-letter symbol", "cqDEDL1ABCK", "c|.|.....||", "cq DE DL1ABC K  ", "33 33 555555 1  "},
      {"reports", "5NN599TU", "..|..|.|", "5NN 599 TU  ", "222 222 11  "},
      {"portable call", "DL1ABC/PK", ".......||", "DL1ABC/P K  ", "55555555 1  "},
      {"QRL query", "QRL?", "...|", "QRL?  ", "4444  "},
      {"undecided spaces", "CQCQDEDL1ABCK", "~~~~~~~~~~~~~", "CQ CQ DE DL1ABC K  ",
       "33 33 33 555555 1  "},
      {"weak word end joins two numbers", "7373", "....", "7373  ", "1111  "},
      {"strong space inside a report separates its digits", "UR599", ".||..", "UR 5 99  ",
       "11 2 22  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the committed list is cleared between cases; the search state carries over, which is
    // safe only because each case is checked to end at the clean root.
    slot->committed.count = 0;
    send(c.sent, c.codes);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(tags(), c.tags);
    EXPECT_TRUE(atCleanRoot());
  }
}

TEST_F(WordDecoder, ReturnsTheWordEndTerm) {
  // Each feed advances the position and extends the same stream, so these four results come from
  // consecutive characters.
  EXPECT_EQ(feed('T', '!'), 100.0f);
  EXPECT_EQ(feed('T', '~'), 0.0f);
  EXPECT_GT(feed('T', '|'), 4.0f);
  EXPECT_LT(feed('T', 'c'), -5.0f);
  // A zero-initialised character has confidence 0 and position 0, and the decoder rejects it with
  // KL_WORD_IMPOSSIBLE.
  keyloom_character none{};
  none.ch = 'T';
  EXPECT_EQ(kl_word_feed(decoder.get(), slot.get(), &none), KL_WORD_IMPOSSIBLE);
}

TEST_F(WordDecoder, FinalEmissionClosesTheWordWithTwoBlanks) {
  send("TU", "..", false);
  // Before the final emission, the last record carries the single blank of an ordinary word end.
  EXPECT_EQ(slot->committed.records[1].spaces, 1);
  // Cleared so that the check below shows the final emission sets it.
  slot->committed_flag = 0;
  kl_word_emit(decoder.get(), slot.get(), 1);
  EXPECT_EQ(text(), "TU  ");
  // The closing record's confidence becomes 2.0, the same value the '!' code feeds as certain
  // silence.
  EXPECT_EQ(slot->committed.records[1].confidence, 2.0f);
  EXPECT_EQ(slot->committed_flag, 1);
  EXPECT_TRUE(atCleanRoot());
}

TEST_F(WordDecoder, EmissionWithNothingPendingChangesNothing) {
  send("TU", "..");
  std::vector<keyloom_word_token> before = tokens;
  slot->committed_flag = 0;
  // Both a non-final and a final emission are tried once the stream is already closed.
  for (int32_t final_flag : {0, 1}) {
    kl_word_emit(decoder.get(), slot.get(), final_flag);
    EXPECT_EQ(text(), "TU  ");
    EXPECT_EQ(slot->committed_flag, 0);
    for (size_t s = 0; s < tokens.size(); ++s) ASSERT_EQ(tokens[s].score, before[s].score);
  }
}

TEST_F(WordDecoder, OldestCharacterLeavesTheWindowAsLastMerged) {
  const std::string sent = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Twenty-six characters with no likely spaces exactly fill the pending window, as the assert
  // confirms.
  send(sent, std::string(sent.size(), '.'), false);
  ASSERT_EQ(slot->word.pending_count, KL_WORD_WINDOW);
  const keyloom_character oldest = slot->committed.records[0];

  send("1", ".", false);
  // One more character pushes 'A' out, so the window stays full and now begins at 'B'.
  EXPECT_EQ(slot->word.pending_count, KL_WORD_WINDOW);
  EXPECT_EQ(slot->word.pending[0].ch, 'B');
  ASSERT_EQ(slot->committed.count, 27u);
  // The leaving character's committed record keeps the character, tag and blanks it last held.
  EXPECT_EQ(slot->committed.records[0].ch, oldest.ch);
  EXPECT_EQ(slot->committed.records[0].tag, oldest.tag);
  EXPECT_EQ(slot->committed.records[0].spaces, oldest.spaces);
  EXPECT_EQ(slot->committed.records[26].ch, '1');
}

TEST_F(WordDecoder, RepeatedBlockForcesAWordEndAfterItsSecondCopy) {
  struct Case {
    const char* label;
    const char* sent;
    const char* codes;
    const char* text;
    const char* tags;
  };
  // "ABCDABCDX" gets a blank after each copy without any likely space inside; "ABCDABCDAX" shows a
  // third start cancels the split, and "DABCDABCDX" shows a repeat reaching further back does too.
  const Case cases[] = {
      {"unlisted block", "ABCDABCDX", "........|", "ABCD ABCD X  ", "0000 0000 0  "},
      {"certain space after the second copy", "ABCDABCD", ".......!", "ABCD ABCD  ", "0000 0000  "},
      {"callsign sent twice", "DL1ABCDL1ABCK", "............|", "DL1ABC DL1ABC K  ",
       "555555 555555 1  "},
      {"keyword paths are never taken", "TESTTESTX", "........|", "TEST TEST X  ", "0000 0000 0  "},
      {"sent a third time", "ABCDABCDAX", ".........|", "ABCDABCDAX  ", "0000000000  "},
      {"pattern runs further back", "DABCDABCDX", ".........|", "DABCDABCDX  ", "0000000000  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    slot->committed.count = 0;
    send(c.sent, c.codes);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(tags(), c.tags);
  }
}

TEST_F(WordDecoder, ForcedWordEndDropsEveryOtherHypothesis) {
  // Left open so that the forced state is still set when inspected.
  send("ABCDABCD", "........", false);
  ASSERT_GE(slot->word.forced_state, 0);
  feed('X', '.');
  EXPECT_EQ(slot->word.forced_state, -1);
  /* Only words that start after the block survive: X is one character into a word. */
  for (size_t s = 1; s < tokens.size(); ++s) {
    // Only ordinary states whose score is above half of KL_WORD_IMPOSSIBLE are treated as live.
    if (decoder->word_model.states[s].junction == 0 && tokens[s].score > KL_WORD_IMPOSSIBLE / 2) {
      EXPECT_EQ(tokens[s].length, 1) << "state " << s;
    }
  }
  // Indices 7 and 3 are the zero-based positions where each ABCD copy ends, and each snapshot
  // there holds length 4.
  EXPECT_EQ(slot->word.snapshots[7].length, 4);
  EXPECT_EQ(slot->word.snapshots[3].length, 4);
}

}  // namespace
}  // namespace kestrune
