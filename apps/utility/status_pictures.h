// The pictures NORVA draws itself: the status bar's images, the tool bar's glyphs and the browse
// windows' icons.
#pragma once

#include "apps/utility/menu_states.h"
#include "classlib/widgets/graphics.h"

namespace kavrin::utility {

// 16 x 16, the filter pictures 32 x 16; None gives an empty bitmap.
classlib::TBitmap StatusPicture(TStatusPicture picture);

enum class TToolGlyph {
  New,
  OpenShared,
  OpenExclusive,
  Print,
  Import,
  Export,
  Order,
  Search,
  Find,
  GotoRecord,
  Range,
  Filter,
  StartTransaction,
  CommitTransaction,
  RollbackTransaction,
};
classlib::TBitmap ToolGlyph(TToolGlyph glyph);

// The 32 x 32 icons of browse windows opened shared or exclusively.
classlib::TIcon BrowseIcon(bool exclusive);

}  // namespace kavrin::utility
