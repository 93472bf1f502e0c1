/*
 * Draws the status bar pictures, the tool bar glyphs and the browse icons with QPainter onto
 * transparent ARGB images, one drawing per enum value. Picture holds the image and a painter begun
 * on it; each public function draws through P() and then calls Done() once, which ends the painter
 * before the image goes into a TBitmap. Small helpers draw the shapes the pictures share, such as
 * a page, folder, arrow, lens, funnel, padlock and centred letters, in 16-pixel coordinates.
 * BrowseIcon reuses the 16 by 16 open pictures, drawn twice as large into 32 by 32.
 */
#include "apps/utility/status_pictures.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace kavrin::utility {

using classlib::TBitmap;

namespace {

// The colours the drawings share; kShared and kExclusive also mark the filter states and the
// transaction glyphs.
const QColor kInk(0x20, 0x20, 0x20);
const QColor kShared(0x1f, 0x7a, 0x3a);
const QColor kExclusive(0xb0, 0x30, 0x20);
const QColor kPaper(0xff, 0xff, 0xf4);
const QColor kFolder(0xe8, 0xc0, 0x50);
const QColor kBlue(0x20, 0x50, 0xb0);

class Picture {
 public:
  // The image starts fully transparent, so whatever is not drawn stays see-through; image_ is
  // declared before painter_, so it exists when the painter begins on it.
  Picture(int width, int height) : image_(width, height, QImage::Format_ARGB32) {
    image_.fill(Qt::transparent);
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, true);
  }
  QPainter& P() { return painter_; }
  // Ending the painter first finishes the drawing on image_ before it is copied into the bitmap;
  // Done is the last call on a Picture.
  TBitmap Done() {
    painter_.end();
    TBitmap bitmap;
    bitmap.SetImage(image_);
    return bitmap;
  }

 private:
  QImage image_;
  QPainter painter_;
};

void Page(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(r);
  p.drawLine(QPointF(r.left() + 2, r.top() + 4), QPointF(r.right() - 2, r.top() + 4));
  p.drawLine(QPointF(r.left() + 2, r.top() + 7), QPointF(r.right() - 2, r.top() + 7));
}

// A folder body with its tab and a filled circle of the mark colour in its lower right corner.
void Folder(QPainter& p, const QColor& mark) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kFolder);
  p.drawRect(QRectF(1.5, 4.5, 13, 9));
  p.drawRect(QRectF(1.5, 2.5, 5, 2));
  p.setPen(Qt::NoPen);
  p.setBrush(mark);
  p.drawEllipse(QRectF(8, 7, 6, 6));
}

// A page with an arrow going into it (import) or coming out of it (export).
void Arrow(QPainter& p, bool in) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  // The page stands at the right for import and at the left for export; the coordinates ending in
  // .5 put the 1-pixel border on whole pixels.
  p.drawRect(QRectF(in ? 8.5 : 1.5, 1.5, 6, 13));
  p.setPen(QPen(kBlue, 2));
  const qreal y = 8;
  const qreal from = in ? 0 : 5;
  const qreal tip = in ? 12 : 16;
  // The shaft stops 3 pixels short of the tip so the head covers its end: going in it runs from 0
  // to 9 and the head spans 8 to 12, inside the page.
  p.drawLine(QPointF(from, y), QPointF(tip - 3, y));
  p.setBrush(kBlue);
  p.setPen(Qt::NoPen);
  p.drawPolygon(QPolygonF({QPointF(tip, y), QPointF(tip - 4, y - 4), QPointF(tip - 4, y + 4)}));
}

// Bold text of the given pixel size, centred over the whole picture.
void Letters(QPainter& p, const char* text, const QColor& colour, int size = 7) {
  QFont font("Liberation Sans");
  font.setPixelSize(size);
  font.setBold(true);
  p.setFont(font);
  p.setPen(colour);
  // The rectangle is the paint device's full size, so the same call centres text in a 16 or a 32
  // pixel picture.
  p.drawText(QRectF(0, 0, p.device()->width(), p.device()->height()), Qt::AlignCenter, text);
}

void Lens(QPainter& p, QPointF centre) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(0xc8, 0xe0, 0xff));
  p.drawEllipse(centre, 3.5, 3.5);
}

void Funnel(QPainter& p, qreal left, const QColor& fill) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(fill);
  p.drawPolygon(QPolygonF({QPointF(left + 1, 2), QPointF(left + 14, 2), QPointF(left + 9, 8), QPointF(left + 9, 14),
                           QPointF(left + 6, 13), QPointF(left + 6, 8)}));
}

void Padlock(QPainter& p) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(Qt::NoBrush);
  // Qt arc angles are in sixteenths of a degree: 0 to 180 * 16 draws the upper half of the
  // ellipse, the shackle above the body.
  p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
  p.setBrush(QColor(0xd4, 0xa0, 0x20));
  p.setPen(QPen(kInk, 1));
  p.drawRect(QRectF(2.5, 6.5, 11, 8));
}

}  // namespace

TBitmap StatusPicture(TStatusPicture picture) {
  switch (picture) {
    // None gives a default-constructed, empty bitmap.
    case TStatusPicture::None: return TBitmap();
    case TStatusPicture::FilterFull:
    case TStatusPicture::FilterPartial:
    case TStatusPicture::FilterNone: {
      // The filter pictures are 32 wide: the funnel fills the left 16 pixels and the bars the
      // right.
      Picture pic(32, 16);
      const QColor fill = picture == TStatusPicture::FilterFull      ? kShared
                          : picture == TStatusPicture::FilterPartial ? kFolder
                                                                     : kExclusive;
      Funnel(pic.P(), 0, fill);
      // The bars tell how much of the filter the indexes resolve.
      const int bars = picture == TStatusPicture::FilterFull ? 3 : picture == TStatusPicture::FilterPartial ? 2 : 1;
      pic.P().setPen(Qt::NoPen);
      pic.P().setBrush(fill);
      // Bars grow upwards from a common bottom: bar i has top 12 - 4i and height 3 + 4i, so bars
      // 0, 1 and 2 span 12 to 15, 8 to 15 and 4 to 15.
      for (int i = 0; i < bars; ++i) pic.P().drawRect(QRectF(18 + i * 4.5, 12 - i * 4, 3, 3 + i * 4));
      return pic.Done();
    }
    // Every other value is drawn by the 16 by 16 switch below.
    default: break;
  }
  // Values that switch does not list come back as a transparent 16 by 16 picture.
  Picture pic(16, 16);
  QPainter& p = pic.P();
  switch (picture) {
    case TStatusPicture::OpenShared:
      Page(p, QRectF(1.5, 3.5, 8, 11));
      Page(p, QRectF(6.5, 1.5, 8, 11));
      break;
    case TStatusPicture::OpenExclusive:
      Page(p, QRectF(3.5, 1.5, 9, 13));
      p.setPen(QPen(kExclusive, 2));
      // A 2-pixel stroke across the page in the exclusive colour.
      p.drawLine(QPointF(2, 14), QPointF(14, 2));
      break;
    case TStatusPicture::Edit:
      p.setPen(QPen(kInk, 1));
      p.setBrush(kFolder);
      // A slanted pencil outline from its point at the lower left.
      p.drawPolygon(QPolygonF({QPointF(2, 14), QPointF(3, 10), QPointF(12, 1), QPointF(15, 4), QPointF(6, 13)}));
      break;
    case TStatusPicture::AvailableKeys:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kFolder);
      // A key: a ring, a shaft to the right and two teeth hanging from it.
      p.drawEllipse(QRectF(1.5, 4.5, 6, 6));
      p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 7.5));
      p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 11));
      p.drawLine(QPointF(14.5, 7.5), QPointF(14.5, 10));
      break;
    case TStatusPicture::Locked: Padlock(p); break;
    case TStatusPicture::RangeActive:
      p.setPen(QPen(kBlue, 1.5));
      p.drawLine(QPointF(3, 2), QPointF(3, 14));
      p.drawLine(QPointF(13, 2), QPointF(13, 14));
      p.drawLine(QPointF(3, 8), QPointF(13, 8));
      break;
    default: break;
  }
  return pic.Done();
}

TBitmap ToolGlyph(TToolGlyph glyph) {
  Picture pic(16, 16);
  QPainter& p = pic.P();
  switch (glyph) {
    case TToolGlyph::New:
      Page(p, QRectF(3.5, 1.5, 9, 13));
      Letters(p, "+", kShared, 10);
      break;
    case TToolGlyph::OpenShared: Folder(p, kShared); break;
    case TToolGlyph::OpenExclusive: Folder(p, kExclusive); break;
    case TToolGlyph::Print:
      Page(p, QRectF(4.5, 1.5, 7, 6));
      // The printer body below the page, drawn with the ink pen Page left set.
      p.setBrush(QColor(0xa0, 0xa0, 0xa0));
      p.drawRect(QRectF(1.5, 7.5, 13, 6));
      break;
    case TToolGlyph::Import: Arrow(p, true); break;
    case TToolGlyph::Export: Arrow(p, false); break;
    case TToolGlyph::Order: Letters(p, "AZ", kBlue, 8); break;
    case TToolGlyph::Search:
      Lens(p, QPointF(6, 6));
      // The handle uses the 1.5-pixel ink pen Lens left on the painter.
      p.drawLine(QPointF(8.5, 8.5), QPointF(14, 14));
      break;
    case TToolGlyph::Find:
      Lens(p, QPointF(4.5, 9));
      Lens(p, QPointF(11.5, 9));
      break;
    case TToolGlyph::GotoRecord: Letters(p, "#", kBlue, 13); break;
    case TToolGlyph::Range: Letters(p, "[ ]", kBlue, 11); break;
    case TToolGlyph::Filter: Funnel(p, 0, QColor(0xc8, 0xe0, 0xff)); break;
    case TToolGlyph::StartTransaction: Letters(p, "T", kShared, 13); break;
    case TToolGlyph::CommitTransaction:
      p.setPen(QPen(kShared, 2.5));
      p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(6, 13), QPointF(14, 3)}));
      break;
    case TToolGlyph::RollbackTransaction:
      p.setPen(QPen(kExclusive, 2));
      p.setBrush(Qt::NoBrush);
      // The arc starts at the top and turns 270 degrees counter-clockwise, with the arrow head at
      // its start, at the top.
      p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
      p.setBrush(kExclusive);
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(8, 0), QPointF(8, 6), QPointF(4, 3)}));
      break;
  }
  return pic.Done();
}

classlib::TIcon BrowseIcon(bool exclusive) {
  Picture pic(32, 32);
  QPainter& p = pic.P();
  // Everything drawn after this is doubled, so the 16 by 16 picture fills the 32 by 32 icon.
  p.scale(2, 2);
  const TBitmap small = StatusPicture(exclusive ? TStatusPicture::OpenExclusive : TStatusPicture::OpenShared);
  p.drawImage(QPointF(0, 0), small.Image());
  classlib::TIcon icon;
  icon.SetBitmap(pic.Done());
  return icon;
}

}  // namespace kavrin::utility
