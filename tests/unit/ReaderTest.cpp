/*
 * Feeds form descriptions to TReader and picture resources to TReader and TIcon, then compares the
 * complete error text, line number included. Most cases take kGood and change or insert one line,
 * so adding or removing a line there shifts the numbers expected below. Read turns a thrown
 * Exception into its message and gives an empty string for success. Bitmaps and icons are built
 * byte by byte and handed over as backend resources, so single header fields can be made wrong.
 */
#include <gtest/gtest.h>

#include "Classes.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "HeadlessBackend.h"

namespace {

class TReadForm : public TForm {
 public:
  TImage* Image1 = nullptr;
  TTimer* Timer1 = nullptr;
  int clicks = 0;
  void Image1Click(TObject*) { ++clicks; }
  // Its parameters do not fit OnClick; an error case binds it there to get the wrong-parameters
  // message.
  void Image1MouseDown(TObject*, TMouseButton, TShiftState, int, int) {}
  using TForm::TForm;
  const TPublished* Published() const override {
    static const TPublished p = TPublished("TReadForm")
                                    .Field("Image1", &TReadForm::Image1)
                                    .Field("Timer1", &TReadForm::Timer1)
                                    .Method("Image1Click", &TReadForm::Image1Click)
                                    .Method("Image1MouseDown", &TReadForm::Image1MouseDown);
    return &p;
  }
};

const char* const kGood = R"(object Form1: TReadForm
  Left = -3
  Caption = 'It''s ＭＳ'
  Font.Style = [fsBold, fsItalic]
  object Image1: TImage
    Visible = False
    OnClick = Image1Click
  end
  object Timer1: TTimer
    Interval = 250
    Enabled = False
  end
end
)";

// Other exception types pass through and fail the calling test. The form may be left partly filled
// after an error, so callers use a new one for each text.
std::string Read(TReadForm& form, const std::string& text) {
  try {
    TReader(text, "TREADFORM").ReadRootComponent(form);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

TEST(Reader, AssignsEveryPropertyAndBindsByName) {
  headless::GetBackend().Reset();
  TReadForm form(nullptr);
  ASSERT_EQ(Read(form, kGood), "");
  EXPECT_EQ(form.Name(), "Form1");
  EXPECT_EQ(form.Left(), -3);
  // A doubled quote inside a string stands for one quote, and the wide letters come through
  // unchanged.
  EXPECT_EQ(form.Caption(), "It's ＭＳ");
  EXPECT_EQ(form.Font()->Style, (std::vector<TFontStyle>{fsBold, fsItalic}));
  ASSERT_NE(form.Image1, nullptr);
  EXPECT_EQ(form.Image1->Name(), "Image1");
  EXPECT_EQ(form.Image1->Parent(), &form);
  EXPECT_FALSE(form.Image1->Visible());
  // Calling the event directly shows that it was bound to this form's own method.
  form.Image1->OnClick(form.Image1);
  EXPECT_EQ(form.clicks, 1);
  ASSERT_NE(form.Timer1, nullptr);
  EXPECT_EQ(form.Timer1->Interval(), 250u);
  EXPECT_FALSE(form.Timer1->Enabled());
}

// One fault to plant in kGood: the first occurrence of `find` gives way to `replace`, and
// `message` is the whole error expected.
struct BadCase {
  const char* find;  // a line of the good text
  const char* replace;
  const char* message;
};

TEST(Reader, ErrorsNameWhatIsWrongAndItsLine) {
  // The cases cover syntax, names, types and values. 99999999999 does not fit in 32 bits and is
  // reported like text that is no integer. In the unterminated Caption, the doubled quote does not
  // close the string. Timer1 as a TImage names a known class, so it is the field's own type that
  // refuses it.
  const BadCase cases[] = {
      {"object Image1: TImage", "object Image1: TPicture",
       "TREADFORM line 5: unknown class TPicture"},
      {"    Visible = False", "    Stretch = True",
       "TREADFORM line 6: TImage has no property Stretch"},
      {"    OnClick = Image1Click", "    OnClick = Image1DblClick",
       "TREADFORM line 7: Image1.OnClick: handler Image1DblClick not found in TReadForm"},
      {"    OnClick = Image1Click", "    OnClick = Image1MouseDown",
       "TREADFORM line 7: Image1.OnClick: handler Image1MouseDown has the wrong parameters for "
       "this event"},
      {"    Interval = 250", "    Interval = 'fast'",
       "TREADFORM line 10: Timer1.Interval: an integer is expected"},
      {"    Interval = 250", "    Interval = -50",
       "TREADFORM line 10: Timer1.Interval: the interval cannot be negative"},
      {"    Interval = 250", "    Interval = 99999999999",
       "TREADFORM line 10: Timer1.Interval: an integer is expected"},
      {"    Enabled = False", "    Enabled = 0",
       "TREADFORM line 11: Timer1.Enabled: True or False is expected"},
      {"  Font.Style = [fsBold, fsItalic]", "  Font.Style = [fsBold, fsFancy]",
       "TREADFORM line 4: Form1.Font.Style: unknown font style fsFancy"},
      {"  Caption = 'It''s ＭＳ'", "  Caption = 'It''s", "TREADFORM line 3: unterminated string"},
      {"  Left = -3", "  Left -3", "TREADFORM line 2: '=' expected"},
      {"object Form1: TReadForm", "object Form1: TForm9",
       "TREADFORM line 1: class TForm9 found where TReadForm was expected"},
      {"  object Timer1: TTimer", "  object Timer2: TTimer",
       "TREADFORM line 9: TReadForm has no field Timer2"},
      {"  object Timer1: TTimer", "  object Timer1: TImage",
       "TREADFORM line 9: field Timer1 is not of class TImage"},
      {"  Left = -3", "  Left = -3 }", "TREADFORM line 2: unexpected character '}'"},
  };
  for (const BadCase& c : cases) {
    std::string text = kGood;
    std::size_t at = text.find(c.find);
    // Stops the test if kGood no longer has the line, since the case would then plant no fault.
    ASSERT_NE(at, std::string::npos) << c.find;
    text.replace(at, std::string(c.find).size(), c.replace);
    TReadForm form(nullptr);
    EXPECT_EQ(Read(form, text), c.message) << c.replace;
  }
}

TEST(Reader, MissingComponentsAndTrailingTextAreErrors) {
  TReadForm form(nullptr);
  EXPECT_EQ(Read(form, "object Form1: TReadForm\n  object Image1: TImage\n  end\nend\n"),
            "TREADFORM line 5: component Timer1 is missing");
  TReadForm other(nullptr);
  EXPECT_EQ(Read(other, std::string(kGood) + "end\n"),
            "TREADFORM line 14: text after the final end");
  TReadForm unterminated(nullptr);
  EXPECT_EQ(Read(unterminated, "object Form1: TReadForm\n"),
            "TREADFORM line 2: property, object or end expected");
}

TEST(Reader, PicturesAreCheckedAsTheyAreRead) {
  // A 2 x 2 BMP: file header, info header, two rows of 8 bytes (2 pixels and padding).
  auto bmp = [](std::uint16_t bits, std::uint32_t compression, std::size_t rowsBytes) {
    // 14 bytes of file header and 40 of info header; fields not put below stay zero.
    std::string b(54, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
      // Writes the lowest byte first, as the format wants: 0x4D42 comes out as the letters BM.
      for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0, 0x4D42, 2);
    // The pixel rows start at byte 54, right behind the headers.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    return b + std::string(rowsBytes, '\x7f');
  };
  struct Case {
    std::string data;
    const char* message;
  };
  // The two rows need 16 bytes, so 15 is one short. "GIF89a" is long enough for its signature to
  // be judged, while "B" ends within the signature and counts as truncated.
  const Case cases[] = {
      {bmp(24, 0, 16), ""},
      {bmp(24, 0, 15), "Resource PIC is truncated"},
      {bmp(32, 0, 16), "Resource PIC is not an uncompressed 24-bit bitmap"},
      {bmp(24, 1, 16), "Resource PIC is not an uncompressed 24-bit bitmap"},
      {"GIF89a", "Resource PIC is not a bitmap"},
      {"B", "Resource PIC is truncated"},
  };
  headless::Backend& backend = headless::GetBackend();
  for (const Case& c : cases) {
    backend.Reset();
    backend.resources["PIC"] = c.data;
    std::string text = kGood;
    text.insert(text.find("    OnClick"), "    Picture = 'PIC'\n");
    TReadForm form(nullptr);
    std::string error = Read(form, text);
    EXPECT_EQ(error,
              *c.message ? std::string("TREADFORM line 7: Image1.Picture: ") + c.message : "");
    if (error.empty()) {
      // The rows are filled with 0x7F, so all three channels read 7F under a full alpha byte.
      EXPECT_EQ(form.Image1->Picture()->Bitmap()->Pixel(1, 1), 0xFF7F7F7Fu);
    }
  }
  backend.Reset();
  std::string text = kGood;
  text.insert(text.find("    OnClick"), "    Picture = 'NOPE'\n");
  TReadForm form(nullptr);
  EXPECT_EQ(Read(form, text), "TREADFORM line 7: Image1.Picture: Resource NOPE not found");
}

TEST(Reader, NestingIsLimitedAndNamesTheLine) {
  // Objects inside objects: 32 levels read; one more is refused where it opens. A description
  // nested a hundred thousand deep once overflowed the stack.
  auto nested = [](int depth) {
    std::string text = "object Form1: TReadForm\n";
    for (int i = 0; i < depth; ++i) text += "object Image1: TImage\n";
    for (int i = 0; i < depth; ++i) text += "end\n";
    // Timer1 has to be there, or the allowed depth would fail with a missing component.
    return text + "object Timer1: TTimer\nend\nend\n";
  };
  TReadForm deep(nullptr);
  EXPECT_EQ(Read(deep, nested(32)), "");
  // Both depths give the same line, which shows that reading stops at the 33rd object however many
  // follow.
  for (int depth : {33, 100000}) {
    TReadForm form(nullptr);
    EXPECT_EQ(Read(form, nested(depth)), "TREADFORM line 34: objects nested more than 32 deep");
  }
}

TEST(Reader, IconsAreCheckedWithoutOffsetsWrapping) {
  // A 1 x 1 16-colour icon: directory, entry, info header, palette, one row of colour indexes,
  // one row of mask bits.
  auto ico = [](std::uint32_t headerSize) {
    // 6 bytes of directory, 16 of entry, 40 of header, 64 of palette (16 colours of 4 bytes), and
    // 4 each for the colour row and the mask row make 134.
    std::string b(134, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(2, 1, 2);
    put(4, 1, 2);
    put(18, 22, 4);  // the image
    put(22, headerSize, 4);
    put(26, 1, 4);
    put(30, 2, 4);  // colour and mask, one row each
    put(34, 1, 2);
    put(36, 4, 2);
    // The palette begins at 22 + 40 = 62, and colour 1 is its second entry of four bytes.
    put(62 + 4, 0x102030, 3);  // colour 1
    // The colour row begins at 62 + 64 = 126; the high half of its first byte is the leftmost
    // pixel.
    put(126, 0x10, 1);         // the pixel is colour 1
    return b;
  };
  struct Case {
    std::string data;
    const char* message;
  };
  // Cutting at 130 removes the mask row. A header size of 0xFFFFFFFF - 64 - 22 puts the colour row
  // at 0xFFFFFFFF; adding its 4 bytes in 32 bits would wrap to 3, which seems to fit in the 134
  // bytes.
  const Case cases[] = {
      {ico(40), ""},
      {ico(40).substr(0, 130), "Resource ICON is truncated"},
      // Colours 4 GB on, just short of where 32-bit offsets wrap back to the data.
      {ico(0xFFFFFFFFu - 64 - 22), "Resource ICON is truncated"},
      {ico(0xFFFFFFFFu - 64 - 22 - 125), "Resource ICON is truncated"},
  };
  headless::Backend& backend = headless::GetBackend();
  for (const Case& c : cases) {
    backend.Reset();
    backend.resources["ICON"] = c.data;
    TIcon icon;
    std::string error;
    try {
      icon.LoadFromResourceName("ICON");
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.message);
    if (error.empty()) {
      ASSERT_EQ(icon.Width(), 1);
      // The mask row is all zero, so the pixel is opaque and shows colour 1.
      EXPECT_EQ(icon.Pixels().at(0), 0xFF102030u);
    } else {
      EXPECT_EQ(icon.Width(), 0) << "a bad icon leaves the icon as it was";
    }
  }
}
