// The field choosers' widget tests: a chooser made as the program makes it with the scripted seam for its
// modal run, what its buttons show, the controls both twins are built with, and a user's presses,
// double-clicks and mouse drags on its lists.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <array>
#include <string>
#include <vector>

#include "apps/utility/chooser_controls.h"
#include "tests/classlib/widgets/widget_test_support.h"

namespace kavrin::utility {

using Texts = std::vector<std::string>;
using Indexes = std::vector<int>;

// A press as Qt delivers it, so the click runs through the guarded entry like a user's.
inline void Press(classlib::TButton* button) {
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

inline Texts ItemsOf(classlib::TListBox* list) {
  Texts items;
  for (int i = 0; i < list->Items().Count(); ++i) items.push_back(list->Items().Strings(i));
  return items;
}

inline Indexes SelectionOf(classlib::TListBox* list) {
  Indexes selected;
  for (int i = 0; i < list->Items().Count(); ++i) {
    if (list->Selected(i)) selected.push_back(i);
  }
  return selected;
}

inline void Select(classlib::TListBox* list, const Indexes& indexes) {
  for (int i = 0; i < list->Items().Count(); ++i) list->SetSelected(i, false);
  for (int i : indexes) list->SetSelected(i, true);
}

inline QPoint CentreOf(classlib::TListBox* list, int index) {
  return list->List()->visualItemRect(list->List()->item(index)).center();
}

inline void DoubleClick(classlib::TListBox* list, int index) {
  QWidget* viewport = list->List()->viewport();
  const QPoint at = CentreOf(list, index);
  kavrin::testing::SendMouse(viewport, QEvent::MouseButtonPress, at);
  kavrin::testing::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  kavrin::testing::SendMouse(viewport, QEvent::MouseButtonDblClick, at);
  kavrin::testing::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Presses on an item of from and lets go at a point of to's viewport, moving the mouse in between.
inline void Drag(classlib::TListBox* from, int index, classlib::TListBox* to, QPoint at) {
  QWidget* viewport = from->List()->viewport();
  const QPoint start = CentreOf(from, index);
  kavrin::testing::SendMouse(viewport, QEvent::MouseButtonPress, start);
  // Moves go to the pressed widget; the target is found under the global position.
  const QPoint over = viewport->mapFromGlobal(to->List()->viewport()->mapToGlobal(at));
  kavrin::testing::SendMouse(viewport, QEvent::MouseMove, start + QPoint(10, 0), Qt::NoButton);
  kavrin::testing::SendMouse(viewport, QEvent::MouseMove, over, Qt::NoButton);
  kavrin::testing::SendMouse(viewport, QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
}

// A point of a list's viewport below its last item.
inline QPoint BelowTheItems(classlib::TListBox* list) {
  const int count = list->Items().Count();
  const int bottom = count > 0 ? list->ItemRect(count - 1).Bottom : 0;
  return QPoint(20, bottom + 20);
}

template <class Dialog>
class ChooserTest : public kavrin::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    dialog = classlib::TForm::Create<Dialog>(&classlib::Application());
  }
  void TearDown() override {
    classlib::Free(dialog);
    WidgetTest::TearDown();
  }

  TMoveButtonStates Buttons() const {
    return TMoveButtonStates{dialog->IncludeBtn->Enabled(), dialog->IncAllBtn->Enabled(), dialog->ExcludeBtn->Enabled(),
                             dialog->ExAllBtn->Enabled()};
  }
  void Focus(classlib::TWinControl* control) {
    control->SetFocus();
    ASSERT_TRUE(kavrin::testing::PumpUntil([&] { return control->Focused(); }));
  }

  // The controls both twins are built with, the chosen list given by the twin's own names; tags holds
  // the help contexts of the two lists, ">", ">>", "<", "<<", OK and Cancel.
  void ExpectTheChooserControls(classlib::TGroupBox* chosenGroup, classlib::TListBox* chosenList,
                                const char* chosenCaption, const std::array<int, 8>& tags) {
    using namespace classlib;
    EXPECT_EQ(dialog->BorderStyle(), TFormBorderStyle::bsDialog);
    EXPECT_EQ(dialog->AvailableGroupBox->Caption(), "Available Fields");
    EXPECT_EQ(chosenGroup->Caption(), chosenCaption);
    for (TListBox* list : {dialog->AvailableListBox, chosenList}) {
      EXPECT_TRUE(list->MultiSelect());
      EXPECT_EQ(list->Style(), TListBoxStyle::lbOwnerDrawFixed);
      EXPECT_EQ(list->ItemHeight(), 15);
      EXPECT_EQ(list->DragMode(), TDragMode::dmAutomatic);
    }
    const struct {
      TControl* control;
      const char* caption;
      bool enabled;
    } controls[] = {
        {dialog->AvailableListBox, "", true}, {chosenList, "", true},
        {dialog->IncludeBtn, ">", true},      {dialog->IncAllBtn, ">>", true},
        {dialog->ExcludeBtn, "<", false},     {dialog->ExAllBtn, "<<", false},
        {dialog->OKBtn, "&OK", true},         {dialog->CancelBtn, "Cancel", true},
    };
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const auto& c = controls[i];
      EXPECT_EQ(c.control->Tag, tags[i]) << c.caption;
      if (dynamic_cast<TButton*>(c.control)) {
        EXPECT_EQ(c.control->Caption(), c.caption);
      }
      EXPECT_EQ(c.control->Enabled(), c.enabled) << c.caption;
    }
    EXPECT_TRUE(dialog->OKBtn->Default());
    EXPECT_EQ(dialog->OKBtn->ModalResult, mrOk);
    EXPECT_TRUE(dialog->CancelBtn->Cancel());
    EXPECT_EQ(dialog->CancelBtn->ModalResult, mrCancel);
  }

  kavrin::testing::GTestScriptedUi seam;
  Dialog* dialog = nullptr;
};

}  // namespace kavrin::utility
