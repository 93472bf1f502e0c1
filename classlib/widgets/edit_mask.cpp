/*
 * Parses a class-library edit mask into one Position per shown character plus a case mark for
 * each, then uses that picture for every conversion. It translates the picture to a Qt input mask,
 * places field text into the picture, reads field text back out and checks or skips keys while
 * typing. Input positions form runs between literals. '!' pads each run at its start instead of
 * its end, and the blank character fills unused places.
 */
#include "classlib/widgets/edit_mask.h"

#include <cctype>
#include <cstring>

namespace kavrin::classlib {
namespace {

// The mask letters of input positions; any other picture character is a literal.
bool IsInputChar(char c) { return std::strchr("LlAaCc09#", c) != nullptr; }

// Gives the Qt letter for the same kind of character, which is why '0' and '9' swap.
char QtInputChar(char c) {
  switch (c) {
    case 'L': return 'A';
    case 'l': return 'a';
    case 'A': return 'N';
    case 'a': return 'n';
    case 'C': return 'X';
    case 'c': return 'x';
    case '0': return '9';
    case '9': return '0';
    default: return '#';
  }
}

}  // namespace

TEditMask::TEditMask(std::string_view mask) {
  // The picture ends at the first unescaped ';'; then the save-literals flag and the blank character.
  std::size_t i = 0;
  // A case mark waits for the next position and is stored with it; "<>" becomes Qt's '!' and both
  // characters are consumed.
  char pendingCase = 0;
  for (; i < mask.size() && mask[i] != ';'; ++i) {
    const char c = mask[i];
    if (c == '!') {
      leadingBlanks_ = true;
    } else if (c == '>' || c == '<') {
      pendingCase = (c == '<' && i + 1 < mask.size() && mask[i + 1] == '>') ? '!' : c;
      if (pendingCase == '!') ++i;
    } else if (c == '\\' && i + 1 < mask.size()) {
      positions_.push_back({true, mask[++i]});
      caseMarks_.push_back(pendingCase);
      pendingCase = 0;
    } else {
      positions_.push_back({!IsInputChar(c), c});
      caseMarks_.push_back(pendingCase);
      pendingCase = 0;
    }
  }
  // After the first ';' the next character, unless it is another ';', sets whether literals are
  // saved ('0' means not). The character after the second ';' is the blank. "!99/99/9999;1; "
  // gives saved literals and a space blank; with nothing after the second ';' the blank stays '_'.
  if (i < mask.size()) {
    ++i;
    if (i < mask.size() && mask[i] != ';') saveLiterals_ = mask[i] != '0';
    while (i < mask.size() && mask[i] != ';') ++i;
    if (i + 1 < mask.size()) blank_ = mask[i + 1];
  }
}

std::string TEditMask::QtInputMask() const {
  std::string out;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    if (caseMarks_[i]) out.push_back(caseMarks_[i]);
    const Position& p = positions_[i];
    if (p.Literal) {
      // Literals that Qt would read as mask letters or meta characters are escaped.
      if (std::strchr("AaNnXx90Dd#HhBb><!\\{}[]", p.Ch)) out.push_back('\\');
      out.push_back(p.Ch);
    } else {
      out.push_back(QtInputChar(p.Ch));
    }
  }
  out.push_back(';');
  out.push_back(blank_);
  return out;
}

// Example with "99/99", blank '_' and text "1/5": the first run stops at '/' and gives "1_". The
// '/' in the text is consumed with the literal, and the last run gives "5_", so the result is
// "1_/5_". With '!' the result is "_1/_5".
std::string TEditMask::Format(std::string_view text) const {
  std::string out;
  std::size_t t = 0;
  std::size_t i = 0;
  while (i < positions_.size()) {
    if (positions_[i].Literal) {
      out.push_back(positions_[i].Ch);
      if (t < text.size() && text[t] == positions_[i].Ch) ++t;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < positions_.size() && !positions_[end].Literal) ++end;
    const std::size_t width = end - i;
    const char stop = end < positions_.size() ? positions_[end].Ch : '\0';
    // Without the literal in the rest of the text (literals not saved) a run takes its width.
    const bool stopFollows = stop != '\0' && text.find(stop, t) != std::string_view::npos;
    std::string run;
    // Spaces and blanks are consumed but not kept, so they do not count toward the run's width.
    while (t < text.size() && (stopFollows ? text[t] != stop : run.size() < width)) {
      if (text[t] != ' ' && text[t] != blank_) run.push_back(text[t]);
      ++t;
    }
    // A run longer than its width is cut. "123/4" in "99/99" gives "12/4_".
    if (run.size() > width) run.resize(width);
    const std::string pad(width - run.size(), blank_);
    out += leadingBlanks_ ? pad + run : run + pad;
    i = end;
  }
  return out;
}

// Literals are skipped forward; past the end of the picture nothing is accepted.
bool TEditMask::Accepts(std::size_t position, char c) const {
  while (position < positions_.size() && positions_[position].Literal) ++position;
  if (position >= positions_.size()) return false;
  const auto u = static_cast<unsigned char>(c);
  switch (positions_[position].Ch) {
    case 'L':
    case 'l': return std::isalpha(u) != 0;
    case 'A':
    case 'a': return std::isalnum(u) != 0;
    case '0':
    case '9': return std::isdigit(u) != 0;
    case '#': return std::isdigit(u) != 0 || c == '+' || c == '-';
    // 'C', 'c' and any other mask character accept every key.
    default: return true;
  }
}

// Example with "99/99", blank '_', editText "1_/__" and cursor 1, when '/' is typed: the section
// is positions 0–1 and the typed text is "1". It stays "1_" ("_1" with '!'), and the cursor moves
// to 3.
bool TEditMask::SkipToLiteral(std::string& editText, std::size_t& cursor, char c) const {
  // The edit text must be exactly as long as the picture.
  if (editText.size() != positions_.size() || cursor > positions_.size()) return false;
  // Right after the literal (the section was full and the caret moved on by itself): nothing to do.
  if (cursor > 0 && positions_[cursor - 1].Literal && positions_[cursor - 1].Ch == c) return true;
  std::size_t end = cursor;
  while (end < positions_.size() && !positions_[end].Literal) ++end;
  if (end >= positions_.size() || positions_[end].Ch != c) return false;
  std::size_t start = cursor;
  while (start > 0 && !positions_[start - 1].Literal) --start;
  std::string typed;
  for (std::size_t i = start; i < cursor; ++i) {
    if (editText[i] != blank_ && editText[i] != ' ') typed.push_back(editText[i]);
  }
  const std::string pad(end - start - typed.size(), blank_);
  editText.replace(start, end - start, leadingBlanks_ ? pad + typed : typed + pad);
  cursor = end + 1;
  return true;
}

// Example with "99/99": "1_/__" gives "1/" when literals are saved and "1" when not. "__/__" gives
// an empty string even when saving, because no input position is filled.
std::string TEditMask::FieldText(std::string_view editText) const {
  std::string out;
  bool filled = false;
  for (std::size_t i = 0; i < positions_.size() && i < editText.size(); ++i) {
    const char c = editText[i];
    if (positions_[i].Literal) {
      if (saveLiterals_) out.push_back(c);
    } else if (c != blank_ && c != ' ') {
      out.push_back(c);
      filled = true;
    }
  }
  return filled ? out : std::string();
}

}  // namespace kavrin::classlib
