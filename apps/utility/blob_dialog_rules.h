// What the memo and graphic field dialogs decide without a window: their texts and help contexts, the
// size label, which bytes are a bitmap, what a close writes back, and the whole-file reads and writes of
// Import and Export, whose failures come back as messages that name the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin::utility {

// The captions, completed with the field's name.
inline constexpr const char* GraphicDlgCaptionPrefix = "Graphic Field - ";
inline constexpr const char* MemoDlgCaptionPrefix = "Memo Field - ";

inline constexpr const char* GraphicContentsCaption = "Graphic Contents";
inline constexpr const char* MemoContentsCaption = "Memo Contents";
inline constexpr const char* DisplayOptionsCaption = "Display Options";
inline constexpr const char* ExternalFilesCaption = "External Files";
inline constexpr const char* GraphicSizeCaption = "Graphic Size";
inline constexpr const char* MemoSizeCaption = "Memo Size";
inline constexpr const char* CenterGraphicCaption = "Center Graphic";
inline constexpr const char* StretchGraphicCaption = "Stretch Graphic";
inline constexpr const char* QuickDrawCaption = "Quick Draw";
inline constexpr const char* WantTabsCaption = "Want Tabs";
inline constexpr const char* WordWrapCaption = "Word Wrap";
inline constexpr const char* ImportCaption = "Import...";
inline constexpr const char* ExportCaption = "Export...";
inline constexpr const char* CloseCaption = "&Close";

inline constexpr const char* BitmapDefaultExt = "BMP";
inline constexpr const char* BitmapFilter = "Bitmaps|*.BMP";
inline constexpr const char* BitmapOpenTitle = "Select a bitmap file to import";
inline constexpr const char* BitmapSaveTitle = "Enter a name for the bitmap file";
inline constexpr const char* TextDefaultExt = "TXT";
inline constexpr const char* TextFilter = "Text Files|*.TXT";
inline constexpr const char* TextOpenTitle = "Select a text file to import";
inline constexpr const char* TextSaveTitle = "Enter a name for the text file";

// Help contexts, one per row of each dialog.
struct TBlobDlgContexts {
  int Contents;
  int DisplayOptions;
  int Size;
  int Import;
  int Export;
  int Close;
};
inline constexpr TBlobDlgContexts GraphicDlgContexts{70, 71, 72, 73, 74, 75};
inline constexpr TBlobDlgContexts MemoDlgContexts{76, 77, 78, 79, 80, 81};

// The most a blob holds.
inline constexpr std::int64_t MaxBlobBytes = 2147483647;

// The size label: the stored size and " bytes".
std::string BlobSizeText(std::int64_t size);

// A BMP file as Qt reads it: the "BM" file header, a known info header, one plane, a bit depth and a
// compression a bitmap may have, pixel data that starts inside the file, and, uncompressed, all its rows
// there.
bool IsBitmapData(std::string_view bytes);

// A close writes the control's value into the field only when the user changed it there (typed, pasted)
// and the record is being edited or inserted; opening and closing alone never change a field, and a
// value loaded by Import stays as the file held it.
bool WritesBackOnClose(bool editing, bool changedInControl);

std::string NotABitmapMessage(const std::string& fileName);

// A whole file read for Import: the bytes, or the message that says why not.
struct TFileRead {
  std::optional<std::string> Bytes;
  std::string Error;
};
TFileRead ReadImportFile(const std::string& fileName);

// What Import may load from a file already read: the message when it must refuse it (graphic fields take
// bitmaps only).
std::optional<std::string> ImportRefusal(bool graphic, const std::string& fileName, std::string_view bytes);

// Writes the exported bytes over fileName (created when missing); the message when it cannot. A target
// that cannot be opened for writing is left as it was.
std::optional<std::string> WriteExportFile(const std::string& fileName, std::string_view bytes);

}  // namespace kavrin::utility
