// Pixel tests of the front panel on SDL's dummy video driver.
//
// Every painter is checked against a picture composed here, pixel by pixel,
// from the staged pictures (read with IMG_Load, cyan taken as transparent)
// and captions rendered with the staged font, so a wrong sprite, a caption a
// pixel off or a blit that leaves something behind all show as a mismatch.
#include "enlace.h"
#include "kelvane.h"
#include "ts_image.h"
#include "ts_panel.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Compared in ReadAsset with pixels packed by ts::rgb, so it has to keep that function's layout.
// Only an exact match counts as transparent; a near-cyan pixel stays solid.
constexpr uint32_t kCyan = 0x00ffff;
// Fills the screen under the background, and alone where every painted
// pixel must be told from the untouched ones.
constexpr uint32_t kBase = 0xc800c8;

// Half-open test: the left and top edges belong to the rectangle, x + w and y + h do not. A box at
// x 100 with width 89 holds x 100 to 188. The program's own hit test is stricter, since
// ButtonHitTest expects a miss on a button's left and top edges too.
bool Contains(ts::Rect r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// A picture to blit, and which of its pixels a blit copies (not the colour
// key).
struct Keyed {
    ts::Image pic;
    // One entry per pixel, row by row with pic.w entries to a row, in the same order as pic.rgb.
    // Nonzero means a blit copies the pixel.
    std::vector<char> solid;

    // The kOutside test has to stay first: the && then keeps solid from being indexed with
    // coordinates that image_pixel reports as outside the picture.
    bool copies(int x, int y) const {
        return ts::image_pixel(pic, x, y) != ts::kOutside &&
               solid[static_cast<size_t>(y) * static_cast<size_t>(pic.w) +
                     static_cast<size_t>(x)] != 0;
    }
};

// Returns the pixel as stored, in the surface's own format, because Read compares it with the
// colour key, which is kept in that same form. A surface that needs locking must already be locked
// by the caller.
Uint32 RawPixel(const SDL_Surface* s, int x, int y) {
    const int bpp = s->format->BytesPerPixel;
    // Rows are stepped by pitch, which counts bytes and can be larger than w times the pixel size
    // because of padding. Both products are widened before they are added to the pointer.
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch +
                     static_cast<ptrdiff_t>(x) * bpp;
    switch (bpp) {
    case 1:
        return *p;
    case 2: {
        // Copied with memcpy rather than read through a cast pointer, which would break the
        // aliasing rules of the language.
        Uint16 v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    // No integer type is three bytes wide, so the value is put together by hand in the host's byte
    // order. On a little-endian host the bytes 11 22 33 (hex) give 0x332211, the form SDL_GetRGB
    // expects.
    case 3:
        if (SDL_BYTEORDER == SDL_BIG_ENDIAN)
            return static_cast<Uint32>(p[0] << 16 | p[1] << 8 | p[2]);
        return static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16);
    default: {
        Uint32 v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

// Turns a surface of any pixel size into plain RGB plus a copy mask, so that the screen, the
// sprite sheet and rendered text can be compared with each other. A failure is recorded without
// ending the test, and the caller gets an empty Keyed. The surface stays the caller's to free.
Keyed Read(SDL_Surface* s) {
    Keyed k;
    if (s == nullptr) {
        ADD_FAILURE() << "no surface to read";
        return k;
    }
    // Some surfaces give valid pixels only between lock and unlock. SDL_MUSTLOCK tells which, and
    // the same condition guards the unlock below.
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) {
        ADD_FAILURE() << "SDL_LockSurface: " << SDL_GetError();
        return k;
    }
    k.pic = ts::image_make(s->w, s->h);
    k.solid.resize(k.pic.rgb.size());
    // The format's colorkey field holds some value even when no key is in force, so the flag
    // decides. Without it every pixel is marked solid.
    const bool keyed = (s->flags & SDL_SRCCOLORKEY) != 0;
    for (int y = 0; y < s->h; y++) {
        for (int x = 0; x < s->w; x++) {
            Uint32 raw = RawPixel(s, x, y);
            Uint8 r, g, b;
            SDL_GetRGB(raw, s->format, &r, &g, &b);
            ts::image_set(k.pic, x, y, ts::rgb(r, g, b));
            // The raw values are compared, not the colours. In a palette surface two indexes may
            // share one colour while only one of them is the key.
            k.solid[static_cast<size_t>(y) * static_cast<size_t>(s->w) + static_cast<size_t>(x)] =
                !(keyed && raw == s->format->colorkey);
        }
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    return k;
}

// A picture of the panel's assets: cyan is its transparent colour.
Keyed ReadAsset(const char* file) {
    // The name is relative, so this works only once SetUpTestSuite has changed into the stage
    // directory.
    SDL_Surface* s = IMG_Load(file);
    if (s == nullptr) {
        ADD_FAILURE() << "IMG_Load " << file << ": " << IMG_GetError();
        return {};
    }
    // Read copies the pixels, so the surface can be freed at once. The mask it made from the
    // file's own colour key is then replaced by one that looks only at cyan.
    Keyed k = Read(s);
    SDL_FreeSurface(s);
    for (size_t i = 0; i < k.pic.rgb.size(); i++)
        k.solid[i] = k.pic.rgb[i] != kCyan;
    return k;
}

// A snapshot by value: later painting on the screen does not change it. The copy mask is dropped,
// since a grabbed screen is only compared or drawn upon.
ts::Image Grab() {
    return Read(screen).pic;
}

// Copies the solid pixels of src's rectangle from to dst at (x, y).
void Put(ts::Image& dst, const Keyed& src, ts::Rect from, int x, int y) {
    // Works like a keyed blit: a pixel that is transparent, or lies outside the source picture,
    // leaves dst as it was. What is already in dst therefore shows through, and the order of calls
    // matters as it does on the screen.
    for (int j = 0; j < from.h; j++)
        for (int i = 0; i < from.w; i++)
            if (src.copies(from.x + i, from.y + j))
                ts::image_set(dst, x + i, y + j, ts::image_pixel(src.pic, from.x + i, from.y + j));
}

void PutAll(ts::Image& dst, const Keyed& src, int x, int y) {
    Put(dst, src, ts::image_bounds(src.pic), x, y);
}

// Overwrites without regard to any mask, over the same half-open range that Contains uses.
void Fill(ts::Image& dst, ts::Rect r, uint32_t c) {
    for (int y = r.y; y < r.y + r.h; y++)
        for (int x = r.x; x < r.x + r.w; x++)
            ts::image_set(dst, x, y, c);
}

// Compares the pixels of got and want inside r (the whole picture when r is
// empty).
::testing::AssertionResult Same(const ts::Image& got, const ts::Image& want, ts::Rect r = {}) {
    // image_difference returns text, and an empty text means equal. Wrapping it in an
    // AssertionResult makes a failing EXPECT_TRUE print where the pictures differ instead of a
    // bare false.
    const std::string difference = ts::image_difference(got, want, r);
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// The top-left corner of an 89 by 25 cell in modelo1.png. Button and Light supply the size, so a
// cell of another size would need changes there.
struct Sprite {
    int x, y;
};
constexpr Sprite kReleased{0, 0};
constexpr Sprite kPressed{89, 0};
constexpr Sprite kLightOff{0, 25};
constexpr Sprite kLight2{89, 25};
constexpr Sprite kLight3{0, 75};

// The order is that of the nboton records, because the tests walk both with one index: 0 is EXIT,
// 5 is Init, 7 is <vol. A button moved in the program's table has to move here too.
const char* const kConfiguredButtons[] = {"EXIT", ">", "<", "<<", ">>", "Init", "vol>", "<vol"};

// SDL, the font and the reference pictures are set up once and shared through static members,
// while the program's tables and the screen are put back before each test. A setup step that fails
// leaves its reason in problem_ and ready_ false, and SetUp then fails each test with that reason.
class Panel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The driver is chosen here as well as by CTest, so that the binary run
        // by hand does not open a window.
        if (setenv("SDL_VIDEODRIVER", "dummy", 1) != 0) {
            problem_ = std::string("setenv: ") + strerror(errno);
            return;
        }
        const char* stage = getenv("KELVANE_STAGE");
        if (stage == nullptr) {
            problem_ = "KELVANE_STAGE is not set (run the tests through ctest)";
            return;
        }
        // Kept for later, when LoadFilesReportsTheFirstMissingAsset copies assets from it. The
        // process has changed into this directory by then, so the path should be absolute; a
        // relative one would be resolved against the stage itself.
        stage_ = stage;
        // Has to come before load_files, ReadAsset and TTF_OpenFont, which all look for their
        // files in the working directory.
        if (chdir(stage) != 0) {
            problem_ = "chdir " + stage_ + ": " + strerror(errno);
            return;
        }
        ResetTables();
        if (!init()) {
            problem_ = std::string("init: ") + SDL_GetError();
            return;
        }
        if (!load_files()) {
            problem_ = "load_files failed in " + stage_;
            return;
        }
        sheet_ = ReadAsset("modelo1.png");
        back_ = ReadAsset("modelo2.png");
        // A font handle of the tests' own, so that the expected captions do not depend on the
        // handle the program holds. The size must equal the program's, or each caption comparison
        // fails.
        face_ = TTF_OpenFont("seta.ttf", ts::kFontSize);
        if (face_ == nullptr) {
            problem_ = std::string("TTF_OpenFont: ") + TTF_GetError();
            return;
        }
        // Reached only when no step above has returned early, so a true value vouches for the
        // screen, both pictures and the font together.
        ready_ = true;
    }

    // The font is closed before clean_up, since a font has to be closed while SDL_ttf is still
    // running. The null test covers a setup that stopped before opening it.
    static void TearDownTestSuite() {
        if (face_ != nullptr)
            TTF_CloseFont(face_);
        face_ = nullptr;
        clean_up();
    }

    // The painters read their records and values from globals, so a test that hides a button or
    // rewrites a record would otherwise affect the next one. It is static because SetUpTestSuite
    // calls it before a fixture object exists, and tests also call it halfway through.
    static void ResetTables() {
        Inibotones();
        Inientradas();
        Initextos();
        IniLuces();
        frecu = 0.0f;
        canal = 0;
        portok = 0;
        MODEMDEVICE = myport[0];
    }

    void SetUp() override {
        // Must stay first: the lines below draw on the screen, which exists only if the suite's
        // setup got through.
        ASSERT_TRUE(ready_) << problem_;
        ResetTables();
        PaintBase();
        before_ = Grab();
    }

    void TearDown() override { ResetTables(); }

    // The background over a colour of its own, the screen most painters find.
    static void PaintBase() {
        // The same colour as kBase, spelled in its three parts; the two must change together. A
        // failed ASSERT here leaves only PaintBase, so the calling test goes on with whatever the
        // screen held.
        ASSERT_EQ(SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0xc8, 0, 0xc8)), 0)
            << SDL_GetError();
        apply_surface(0, 0, background, screen);
    }

    // The grab serves only to get a picture of the screen's size; each of its pixels is then
    // overwritten.
    static ts::Image BaseOnly() {
        ts::Image p = Grab();
        Fill(p, ts::image_bounds(p), kBase);
        return p;
    }

    // The caption as the panel renders it: solid, in 25,25,25.
    static Keyed Caption(const char* text) {
        SDL_Color ink = {static_cast<Uint8>(ts::red(ts::kInk)),
                         static_cast<Uint8>(ts::green(ts::kInk)),
                         static_cast<Uint8>(ts::blue(ts::kInk)), 0};
        // The Solid mode gives an 8-bit surface whose background index is the colour key, with no
        // blended edge pixels. Ink is thus either exactly kInk or absent, which makes exact
        // comparison possible.
        SDL_Surface* s = TTF_RenderText_Solid(face_, text, ink);
        if (s == nullptr) {
            ADD_FAILURE() << "TTF_RenderText_Solid " << text << ": " << TTF_GetError();
            return {};
        }
        Keyed k = Read(s);
        SDL_FreeSurface(s);
        return k;
    }

    // Measured with the tests' own font handle and without drawing. A failure is reported and
    // gives 0, which CaptionOffset would turn into 45.
    static int Width(const char* text) {
        int w = 0;
        int h = 0;
        EXPECT_EQ(TTF_SizeText(face_, text, &w, &h), 0) << TTF_GetError();
        return w;
    }

    // Centres on 90 pixels, though the sprite is 89 wide, with integer halves: width 11 gives 45 -
    // 5 = 40, width 89 gives 45 - 44 = 1. Width 92 would give -1 and is held at 0, so a long
    // caption runs over on the right only.
    static int CaptionOffset(const char* text) { return std::max(0, 45 - Width(text) / 2); }

    // Composes the expected button: sprite first, caption over it, two pixels down. The offset
    // comes from the caller so that a test can state it as a plain number instead of repeating the
    // centring formula.
    static void Button(ts::Image& p, int x, int y, const char* text, bool pressed, int offset) {
        const Sprite s = pressed ? kPressed : kReleased;
        Put(p, sheet_, ts::Rect{s.x, s.y, 89, 25}, x, y);
        PutAll(p, Caption(text), x + offset, y + 2);
    }

    // Takes place and size from the program's own record, so it checks the drawing and not the
    // layout; EntryBoxesAreWhiteWithTheirTextTwoPixelsIn checks the layout. The text is not
    // clipped to the box.
    static void Box(ts::Image& p, const Componente& e, const char* text) {
        Fill(p, ts::Rect{e.x, e.y, e.w, e.h}, ts::kBoxColour);
        PutAll(p, Caption(text), e.x + ts::kBoxTextX, e.y + ts::kBoxTextY);
    }

    // Unlike a button's, a light's caption starts at a fixed 28 pixels whatever its width.
    static void Light(ts::Image& p, int x, int y, const char* text, Sprite s) {
        Put(p, sheet_, ts::Rect{s.x, s.y, 89, 25}, x, y);
        PutAll(p, Caption(text), x + 28, y + 2);
    }

    static void Labels(ts::Image& p) {
        PutAll(p, Caption("MHz"), 100, 8);
        PutAll(p, Caption("Canal"), 100, 40);
    }

    // The configured panel with the given values, as a full repaint shows it.
    static ts::Image Repainted(const char* frequency, const char* channel, const char* port) {
        // Built from the bottom up: the base colour, which stays visible where the background is
        // cyan, then background, buttons, labels and boxes. Later layers cover earlier ones, so
        // the order is part of the expected result. Places come from the live tables, which must
        // hold the configured layout.
        ts::Image p = BaseOnly();
        PutAll(p, back_, 0, 0);
        for (int i = 0; i < 8; i++)
            Button(p, nboton[i].x, nboton[i].y, kConfiguredButtons[i], false,
                   CaptionOffset(kConfiguredButtons[i]));
        Labels(p);
        Box(p, nentrada[0], frequency);
        Box(p, nentrada[1], channel);
        Box(p, nentrada[2], port);
        return p;
    }

    static inline bool ready_ = false;
    static inline std::string problem_;
    static inline std::string stage_;
    static inline Keyed sheet_;
    static inline Keyed back_;
    static inline TTF_Font* face_ = nullptr;

    // The screen as SetUp left it. Tests copy it and draw the expected change on the copy, or
    // compare with it directly to show that nothing was drawn.
    ts::Image before_;
};

TEST_F(Panel, ButtonsShowTheirSpriteAndCentredCaptionAtTheirPlace) {
    // Listed in the order of the nboton records, since the loop uses one index for both.
    const ts::Button table[] = {ts::kExit,   ts::kChannelUp, ts::kChannelDown, ts::kSeekDown,
                                ts::kSeekUp, ts::kInit,      ts::kVolumeUp,    ts::kVolumeDown};
    for (int i = 0; i < 8; i++) {
        const ts::Button& row = table[i];
        const Componente& b = nboton[i];
        EXPECT_EQ(b.tipo, TIPO_BOTON);
        EXPECT_STREQ(b.texto, row.caption);
        EXPECT_EQ(b.estado, 0);
        EXPECT_EQ(b.x, row.x);
        EXPECT_EQ(b.y, row.y);
        EXPECT_EQ(b.w, row.w);
        EXPECT_EQ(b.h, row.h);
        for (int pressed = 0; pressed <= 1; pressed++) {
            SCOPED_TRACE(std::string(row.caption) + (pressed ? " pressed" : " released"));
            // Both states are drawn on a fresh base. Otherwise pixels left by the released button
            // could hide something the pressed one fails to draw.
            PaintBase();
            PaintBoton(i, pressed);
            ts::Image want = before_;
            Button(want, row.x, row.y, row.caption, pressed != 0, CaptionOffset(row.caption));
            EXPECT_TRUE(Same(Grab(), want));
        }
    }
    // Eight buttons fill records 0 to 7, so the end marker has to be at 8; ButtonHitTest relies on
    // this when it puts a record at 9.
    EXPECT_EQ(nboton[8].tipo, TIPO_FIN);

    PaintBase();
    PaintBotones();
    ts::Image want = before_;
    for (const ts::Button& row : table)
        Button(want, row.x, row.y, row.caption, false, CaptionOffset(row.caption));
    EXPECT_TRUE(Same(Grab(), want)) << "PaintBotones";
}

TEST_F(Panel, CaptionIsCentredOnNinetyPixelsAndNeverStartsLeftOfTheButton) {
    // Captions picked for their width in FreeSans 20; the width is checked
    // first so that another font fails here rather than as a pixel mismatch.
    const struct {
        const char* caption;
        int width;
        int offset;
        int w, h; // ignored by the painter
        uint8_t pressed;
    } table[] = {
        {"c", 10, 40, 89, 24, 0},
        {"o", 11, 40, 0, 0, 1},
        {"cccccccW", 89, 1, 89, 24, 0},
        {"ccccccccc", 90, 0, 500, 3, 0},
        {"cccccccco", 91, 0, 89, 24, 1},
        {"ccccccmm", 92, 0, 89, 24, 0},
        {"cccccccccccc", 120, 0, 10, 10, 0},
    };
    const int x = 150;
    const int y = 60;
    for (const auto& row : table) {
        SCOPED_TRACE(row.caption);
        ASSERT_EQ(Width(row.caption), row.width);
        PaintBase();
        // Sizes such as 500 by 3 or 0 by 0 go in here, while the expected picture uses the 89 by
        // 25 sprite each time. A painter that scaled or clipped by w and h would fail.
        Paintbutton(x, y, row.w, row.h, row.caption, row.pressed);
        ts::Image want = before_;
        Button(want, x, y, row.caption, row.pressed != 0, row.offset);
        EXPECT_TRUE(Same(Grab(), want));
    }
}

TEST_F(Panel, HiddenButtonIsNeitherDrawnNorPressed) {
    // The hidden record is in the middle of the table, so the PaintBotones check below also shows
    // that the walk skips it and goes on to the buttons after it.
    nboton[1].estado = ESTADO_OCULTO;
    PaintBoton(1, 0);
    PaintBoton(1, 1);
    EXPECT_TRUE(Same(Grab(), before_)) << "PaintBoton of a hidden button";

    PaintBotones();
    ts::Image want = before_;
    for (int i = 0; i < 8; i++)
        if (i != 1)
            Button(want, nboton[i].x, nboton[i].y, kConfiguredButtons[i], false,
                   CaptionOffset(kConfiguredButtons[i]));
    EXPECT_TRUE(Same(Grab(), want)) << "PaintBotones";
}

TEST_F(Panel, ButtonHitTest) {
    // Layouts the rows are asked against; each starts from the configured table.
    enum Layout { Configured, Overlapping, FirstHidden, Full, AfterMarker };
    const auto arrange = [](Layout layout) {
        Inibotones();
        switch (layout) {
        case Configured:
            break;
        case Overlapping:
        case FirstHidden: {
            // Both layouts share the same geometry and differ only in this state. A covers x 50 to
            // 139 and B x 100 to 189, so the point 120,65 lies in both and the answer shows which
            // record was considered first.
            const uint8_t first = layout == FirstHidden ? ESTADO_OCULTO : 0;
            nboton[0] = Componente{TIPO_BOTON, "A", first, 50, 50, 89, 24};
            nboton[1] = Componente{TIPO_BOTON, "B", 0, 100, 60, 89, 24};
            nboton[2].tipo = TIPO_FIN;
            break;
        }
        case Full: // no end marker: the walk ends at the capacity
            // The records all lie on the same spot and only the last is visible, so the expected
            // index can come only from a walk that reaches NBOTON_CAP - 1.
            for (int i = 0; i < NBOTON_CAP; i++)
                nboton[i] = Componente{TIPO_BOTON, "x", ESTADO_OCULTO, 8, 104, 89, 24};
            nboton[NBOTON_CAP - 1].estado = 0;
            break;
        case AfterMarker: // a record past the marker is not part of the table
            // The configured marker is at index 8, so this record sits just behind it. The asked
            // point 236,116 is inside its rectangle, and a walk that ran past the marker would
            // return 9.
            nboton[9] = Componente{TIPO_BOTON, "x", 0, 192, 104, 89, 24};
            break;
        }
    };
    // The edge rows pin down strict comparisons on all four sides. EXIT starts at 284,104 and
    // measures 89 by 24, so hits run from x 285 to 372 and from y 105 to 127, while 284, 373, 104
    // and 128 miss.
    const struct {
        Layout layout;
        int x, y;
        int hit;
        const char* why;
    } table[] = {
        {Configured, 285, 105, 0, "just inside EXIT's top-left corner"},
        {Configured, 372, 127, 0, "just inside EXIT's bottom-right corner"},
        {Configured, 284, 110, -1, "on EXIT's left edge"},
        {Configured, 373, 110, -1, "on EXIT's right edge x+w"},
        {Configured, 300, 104, -1, "on EXIT's top edge"},
        {Configured, 300, 128, -1, "on EXIT's bottom edge y+h"},
        {Configured, 144, 116, 1, ">"},
        {Configured, 52, 116, 2, "<"},
        {Configured, 52, 84, 3, "<<"},
        {Configured, 144, 84, 4, ">>"},
        {Configured, 328, 84, 6, "vol>"},
        {Configured, 236, 84, 7, "<vol"},
        {Configured, 98, 84, -1, "gap between << and >>"},
        {Configured, 236, 116, -1, "the free place of the lower row"},
        {Configured, 0, 0, -1, "window corner"},
        {Configured, 236, 137, -1, "bottom row of the window under Init"},
        {Configured, 236, 516, 5, "Init, below the window"},
        {Overlapping, 120, 65, 0, "inside both: the lower index wins"},
        {Overlapping, 170, 80, 1, "inside the second only"},
        {Overlapping, 60, 55, 0, "inside the first only"},
        {FirstHidden, 120, 65, 1, "the hidden first is skipped"},
        {FirstHidden, 60, 55, -1, "inside the hidden one only"},
        {Full, 50, 110, NBOTON_CAP - 1, "last record of a table without marker"},
        {AfterMarker, 236, 116, -1, "record after the end marker"},
    };
    for (const auto& row : table) {
        arrange(row.layout);
        EXPECT_EQ(DetecBotones(row.x, row.y), row.hit)
            << row.why << " (" << row.x << "," << row.y << ")";
    }

    // The last rows left a changed table, so the configured one is put back before the sweep.
    // ASSERT ends the sweep at the first wrong pixel instead of reporting thousands.
    arrange(Configured);
    for (int y = 0; y < PANTALLA_H; y++)
        for (int x = 0; x < PANTALLA_W; x++)
            ASSERT_NE(DetecBotones(x, y), BOTON_INIT) << "Init hit at " << x << "," << y;
}

TEST_F(Panel, TableBeginningWithItsEndMarkerDrawsAndHitsNothing) {
    const struct {
        const char* name;
        Componente* table;
        void (*paint)();
    } tables[] = {
        {"nboton", nboton, PaintBotones},
        {"nentrada", nentrada, PaintEntradas},
        {"ntexto", ntexto, PaintTextos},
        {"nluz", nluz, PaintLuces},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        ResetTables();
        // A full record of its kind after the marker, to be ignored.
        t.table[1] = t.table[0];
        // The configured light table starts with its end marker, so the copy above is a marker
        // too. It is turned into a real light here, or the test could not tell whether PaintLuces
        // ran past the first record.
        t.table[1].tipo = t.table == nluz ? TIPO_LUZ_2 : t.table[1].tipo;
        t.table[1].estado = 1;
        t.table[1].y = 60;
        // Set only after record 0 has been copied; the other way round record 1 would be a marker
        // as well and the check would prove nothing.
        t.table[0].tipo = TIPO_FIN;
        t.paint();
        EXPECT_TRUE(Same(Grab(), before_));
    }
    ResetTables();
    nboton[0].tipo = TIPO_FIN;
    for (int y = 0; y < PANTALLA_H; y++)
        for (int x = 0; x < PANTALLA_W; x++)
            ASSERT_EQ(DetecBotones(x, y), -1) << x << "," << y;
}

TEST_F(Panel, EntryBoxesAreWhiteWithTheirTextTwoPixelsIn) {
    const struct {
        ts::Rect box;
        const char* text;
    } table[] = {{ts::kFrequencyBox, "**"}, {ts::kChannelBox, "**"}, {ts::kPortBox, "****"}};
    // Gathers all three boxes across the loop for the single PaintEntradas check; the second loop
    // then compares each box on its own.
    ts::Image want = before_;
    for (int i = 0; i < 3; i++) {
        const auto& row = table[i];
        EXPECT_EQ(nentrada[i].tipo, TIPO_ENTRADA);
        EXPECT_EQ(nentrada[i].estado, 4);
        EXPECT_STREQ(nentrada[i].texto, row.text);
        EXPECT_EQ(nentrada[i].x, row.box.x);
        EXPECT_EQ(nentrada[i].y, row.box.y);
        EXPECT_EQ(nentrada[i].w, row.box.w);
        EXPECT_EQ(nentrada[i].h, row.box.h);
        Box(want, nentrada[i], row.text);
    }
    EXPECT_EQ(nentrada[3].tipo, TIPO_FIN);
    PaintEntradas();
    EXPECT_TRUE(Same(Grab(), want)) << "PaintEntradas";

    // Each box alone, with any text.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        PaintBase();
        TextEntrada(i, "Wg_9");
        ts::Image one = before_;
        Box(one, nentrada[i], "Wg_9");
        EXPECT_TRUE(Same(Grab(), one)) << "TextEntrada";
    }
}

TEST_F(Panel, HiddenEntryBoxIsNotDrawnNorWritten) {
    nentrada[1].estado = ESTADO_OCULTO;
    // Three ways into the same box: the painter, plain text and a formatted number. Each has to
    // respect the hidden state, since one that drew would show in the comparison below.
    PaintEntrada(1, 0);
    TextEntrada(1, "123");
    PrintTextI(1, 42);
    EXPECT_TRUE(Same(Grab(), before_));

    PaintEntradas();
    ts::Image want = before_;
    Box(want, nentrada[0], "**");
    Box(want, nentrada[2], "****");
    EXPECT_TRUE(Same(Grab(), want)) << "PaintEntradas";
}

// The values PrintTextAll shows; Show sets them and calls it.
struct Values {
    float f;
    int n;
    // Only the value 1 shows the device name. The tables expect No_radio for 0 and also for 2, so
    // this is not a plain nonzero test.
    uint8_t port_ok;
    const char* device;
};

void Show(const Values& v) {
    // PrintTextAll takes no arguments and reads these globals, so they must be set before the
    // call. They keep their values until the next Show or ResetTables.
    frecu = v.f;
    canal = v.n;
    portok = v.port_ok;
    MODEMDEVICE = v.device;
    PrintTextAll();
}

TEST_F(Panel, ValueDisplayWritesEachValueInItsBox) {
    enum Call { F, I, All };
    const struct {
        Call call;
        int box;
        float f;
        int n;
        uint8_t port_ok;
        const char* device;
        const char* shown[3]; // what each box shows afterwards; nullptr: untouched
    } table[] = {
        {F, 0, 0.0f, 0, 0, nullptr, {"0.00", nullptr, nullptr}},
        {F, 0, 104.3f, 0, 0, nullptr, {"104.30", nullptr, nullptr}},
        {F, 0, -99.9f, 0, 0, nullptr, {"-99.90", nullptr, nullptr}},
        {I, 1, 0, -5, 0, nullptr, {nullptr, "-5", nullptr}},
        {I, 1, 0, 9999, 0, nullptr, {nullptr, "9999", nullptr}},
        {All, 0, 104.3f, 7, 0, "com1", {"104.30", "7", "No_radio"}},
        {All, 0, 0.0f, -5, 1, "com3", {"0.00", "-5", "com3"}},
        {All, 0, 999.9f, 210, 1, "\\\\.\\COM10", {"999.90", "210", "\\\\.\\COM10"}},
        {All, 0, 0.0f, 0, 2, "com3", {"0.00", "0", "No_radio"}},
    };
    for (const auto& row : table) {
        // The pointer difference is the row's index in the table, which names the failing row, as
        // the rows have no label.
        SCOPED_TRACE(std::to_string(&row - table));
        PaintBase();
        switch (row.call) {
        case F:
            PrintTextF(row.box, row.f);
            break;
        case I:
            PrintTextI(row.box, row.n);
            break;
        case All:
            Show(Values{row.f, row.n, row.port_ok, row.device});
            break;
        }
        ts::Image want = before_;
        for (int i = 0; i < 3; i++)
            if (row.shown[i] != nullptr)
                Box(want, nentrada[i], row.shown[i]);
        EXPECT_TRUE(Same(Grab(), want));
    }
}

TEST_F(Panel, WidestValuesStayInsideTheirBox) {
    const struct {
        int box;
        const char* text;
    } table[] = {
        {0, "-99.90"}, {0, "999.90"},   {1, "-999"},
        {1, "9999"},   {2, "No_radio"}, {2, "\\\\.\\COM10"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        // The background is left out on purpose: with one flat colour on the screen, a pixel that
        // differs from kBase must have been painted by the call under test.
        ASSERT_EQ(SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0xc8, 0, 0xc8)), 0);
        // Through the program's own formatting where the value is a number.
        if (row.box == 0)
            PrintTextF(0, static_cast<float>(atof(row.text)));
        else if (row.box == 1)
            PrintTextI(1, atoi(row.text));
        else
            TextEntrada(2, row.text);
        const Componente& e = nentrada[row.box];
        const ts::Rect box{e.x, e.y, e.w, e.h};
        const ts::Image got = Grab();
        // Without this count a painter that drew an empty box would pass the containment check,
        // since no stray pixel could be found.
        int ink = 0;
        for (int y = 0; y < got.h; y++) {
            for (int x = 0; x < got.w; x++) {
                const uint32_t c = ts::image_pixel(got, x, y);
                if (c == ts::kInk)
                    ink++;
                if (c != kBase) {
                    ASSERT_TRUE(Contains(box, x, y)) << "pixel " << ts::colour_name(c) << " at "
                                                     << x << "," << y << " outside the box";
                }
            }
        }
        EXPECT_GT(ink, 20) << "no text drawn";
        // Copied from got only for its size, then wiped. The comparison is limited to the box
        // because the loop above has already checked the pixels outside it.
        ts::Image want = got;
        Fill(want, ts::image_bounds(want), kBase);
        Box(want, e, row.text);
        EXPECT_TRUE(Same(got, want, box));
    }
}

TEST_F(Panel, NewValueLeavesNoStalePixels) {
    // Wide values, then narrow ones, in every box.
    const Values table[][2] = {
        {{999.9f, 9999, 0, "com1"}, {0.0f, -5, 1, "com3"}},
        {{-99.9f, -999, 1, "\\\\.\\COM10"}, {104.3f, 7, 0, "com1"}},
    };
    for (const auto& pair : table) {
        SCOPED_TRACE(std::to_string(&pair - table));
        PaintBase();
        // The reference: the second values drawn on a clean base. Below, the same values are drawn
        // over the first ones, and any pixel left from the wider text makes the pictures differ.
        Show(pair[1]);
        const ts::Image fresh = Grab();
        PaintBase();
        Show(pair[0]);
        Show(pair[1]);
        EXPECT_TRUE(Same(Grab(), fresh));
    }
}

TEST_F(Panel, LabelsOverTheBackgroundWhateverTheirState) {
    EXPECT_EQ(ntexto[0].tipo, TIPO_TEXTO);
    EXPECT_EQ(ntexto[1].tipo, TIPO_TEXTO);
    EXPECT_EQ(ntexto[2].tipo, TIPO_FIN);
    ts::Image want = before_;
    Labels(want); // the end marker's "**" at 192,104 is not there
    // Labels are expected to ignore their state altogether: even ESTADO_OCULTO, which hides
    // buttons and entry boxes, leaves them drawn.
    const uint8_t states[][2] = {{0, 0}, {ESTADO_OCULTO, 0}, {0, ESTADO_OCULTO}, {7, 1}};
    for (const auto& s : states) {
        SCOPED_TRACE(std::to_string(s[0]) + "/" + std::to_string(s[1]));
        ResetTables();
        ntexto[0].estado = s[0];
        ntexto[1].estado = s[1];
        PaintBase();
        PaintTextos();
        EXPECT_TRUE(Same(Grab(), want));
    }
}

TEST_F(Panel, LightShowsItsSpriteAndCaption) {
    EXPECT_EQ(nluz[0].tipo, TIPO_FIN) << "the configured panel has no light";
    const int x = 192;
    const int y = 104;
    // A nonzero estado, 1 or 255, lights a TIPO_LUZ_2 with its own sprite, and 1 lights a
    // TIPO_LUZ_3 with a different one. Records of other kinds get the unlit sprite even when their
    // estado is set.
    const struct {
        int kind;
        uint8_t estado;
        Sprite sprite;
    } table[] = {
        {TIPO_LUZ_2, 0, kLightOff}, {TIPO_LUZ_2, 1, kLight2},     {TIPO_LUZ_2, 255, kLight2},
        {TIPO_LUZ_3, 0, kLightOff}, {TIPO_LUZ_3, 1, kLight3},     {TIPO_BOTON, 1, kLightOff},
        {TIPO_TEXTO, 1, kLightOff}, {TIPO_ENTRADA, 9, kLightOff},
    };
    for (const auto& row : table) {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + " estado " + std::to_string(row.estado));
        nluz[0] = Componente{row.kind, "Stereo", row.estado, x, y, 89, 25};
        // Writing record 0 removed the only marker the configured table is known to have at its
        // start, so a new one has to follow or the walk would go on into whatever record 1 holds.
        nluz[1] = Componente{TIPO_FIN, nullptr, 0, 0, 0, 0, 0};
        PaintBase();
        PaintLuces();
        ts::Image want = before_;
        Light(want, x, y, "Stereo", row.sprite);
        EXPECT_TRUE(Same(Grab(), want));
    }
    IniLuces();
}

TEST_F(Panel, ReleaseRedrawAndValueRefreshLeaveTheLabels) {
    // A full repaint gives the reference for the label areas; the steps below redraw only buttons,
    // lights and boxes and have to leave those areas alone.
    RepintarPantalla();
    const ts::Image shown = Grab();
    const ts::Rect labels[] = {{100, 8, 89, 25}, {100, 40, 89, 25}};

    // A click on ">" and its release, as the program's loop does them.
    PaintBoton(BOTON_CANAL_MAS, 1);
    PrintTextAll();
    PaintBotones();
    PaintLuces();
    ASSERT_EQ(SDL_Flip(screen), 0);
    for (const ts::Rect& r : labels)
        EXPECT_TRUE(Same(Grab(), shown, r)) << "after release at " << r.x << "," << r.y;

    // The tick's refresh with new values.
    frecu = 999.9f;
    canal = 9999;
    tiempo1 = 0;
    tiempo2 = 100;
    MiTimer();
    const ts::Image ticked = Grab();
    for (const ts::Rect& r : labels)
        EXPECT_TRUE(Same(ticked, shown, r)) << "after the tick at " << r.x << "," << r.y;
    // The expected boxes are drawn onto a copy of the ticked screen itself, so the two are equal
    // only if the boxes already show these values. The port box reads No_radio because ResetTables
    // left portok at 0.
    ts::Image boxes = ticked;
    Box(boxes, nentrada[0], "999.90");
    Box(boxes, nentrada[1], "9999");
    Box(boxes, nentrada[2], "No_radio");
    EXPECT_TRUE(Same(ticked, boxes)) << "the tick shows the new values";
}

TEST_F(Panel, RepaintShowsTheWholePanelAndTheConfiguredLightsAddNothing) {
    frecu = 104.3f;
    canal = -5;
    RepintarPantalla();
    const ts::Image repainted = Grab();
    EXPECT_TRUE(Same(repainted, Repainted("104.30", "-5", "No_radio")));
    char* title = nullptr;
    char* icon = nullptr;
    // The title belongs to SDL and is not freed here.
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, ts::kPanelCaption);

    // The same steps without the lights.
    PaintBase();
    apply_surface(0, 0, background, screen);
    PaintBotones();
    PaintEntradas();
    PaintTextos();
    PrintTextAll();
    EXPECT_TRUE(Same(Grab(), repainted)) << "repaint without PaintLuces";

    // The buttons are redrawn over themselves both times, once without and once with PaintLuces.
    // The pictures match only if the light table, which holds just its marker, adds nothing.
    PaintBotones();
    ASSERT_EQ(SDL_Flip(screen), 0);
    const ts::Image without = Grab();
    PaintBotones();
    PaintLuces();
    ASSERT_EQ(SDL_Flip(screen), 0);
    EXPECT_TRUE(Same(Grab(), without)) << "release redraw with and without PaintLuces";
}

// A blit that fails leaves the panel as it was and is told once, not on
// every repaint that repeats it.
TEST_F(Panel, FailedBlitIsToldOnceOnStandardError) {
    ::testing::internal::CaptureStderr();
    // A null source makes SDL_BlitSurface fail. Both wrappers are called, so the single line
    // expected below also shows that they share one notice between them.
    apply_surface(0, 0, nullptr, screen);
    apply_surfaceB(0, 0, nullptr, screen, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // With start position 0, rfind can match only at the very beginning, so a result of 0 means
    // that the text starts with this prefix.
    EXPECT_EQ(err.rfind("kelvane: SDL_BlitSurface: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(Same(Grab(), before_));
}

// load_files run in a child whose working directory holds the given assets;
// the child's standard output and how it ended come back.
struct Outcome {
    // Adding 100 separates a return from an exit: 100 and 101 are load_files returning false and
    // true, while 1 means that it ended the process itself. 120 is the child failing to set itself
    // up, and -1 stays when there is no exit status to report.
    int status = -1; // exit status; load_files' result + 100 when it returned
    std::string out;
};

// A child process is used because load_files can end the process when an asset is absent, and
// because the change of directory and the redirected output must not reach the other tests.
Outcome LoadFilesIn(const fs::path& dir) {
    Outcome o;
    // Text still in the buffers would be copied by fork, and the child's fflush would then send
    // the copy of stdout into the pipe, where it would be taken for output of load_files.
    fflush(stdout);
    fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return o;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return o;
    }
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0)
            _exit(120);
        close(fds[1]);
        const int r = load_files();
        // Standard output into a pipe is buffered and _exit does not flush it, so without this
        // line the message about the font would be lost.
        fflush(stdout);
        // _exit rather than exit, so that the exit handlers inherited from the test process do not
        // run a second time in the child.
        _exit(100 + r);
    }
    // The parent's copy of the write end has to go, because read reports the end of the data only
    // when no writer is left. Kept open, the loop below would wait for ever.
    close(fds[1]);
    char buf[256];
    // The pipe is emptied before waitpid: a child blocked on a full pipe could never exit. A read
    // interrupted by a signal is repeated; end of data or another error ends the loop.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            o.out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    close(fds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << strerror(errno);
            return o;
        }
    }
    if (WIFEXITED(st))
        o.status = WEXITSTATUS(st);
    else
        ADD_FAILURE() << "child did not exit normally, wait status " << st;
    return o;
}

TEST_F(Panel, LoadFilesReportsTheFirstMissingAsset) {
    // The rows remove one obstacle at a time, so their order follows the order in which load_files
    // looks: modelo2.png, modelo1.png, then the font. A missing picture ends the process with
    // status 1, whereas a missing font makes the function return false, seen as 100.
    const struct {
        std::initializer_list<const char*> present;
        int status;
        const char* out;
    } table[] = {
        {{}, 1, "Error al cargar modelo2.png\n"},
        // modelo1.png is never looked at when modelo2.png is missing.
        {{"modelo1.png", "seta.ttf"}, 1, "Error al cargar modelo2.png\n"},
        {{"modelo2.png", "seta.ttf"}, 1, "Error al cargar modelo1.png\n"},
        {{"modelo2.png", "modelo1.png"}, 100, "Error cargando Font\n"},
        {{"modelo2.png", "modelo1.png", "seta.ttf"}, 101, ""},
    };
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& row : table) {
        std::string name = (tmp / "kelvane-panel-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and so needs a writable buffer; name
        // holds the real path only after this call.
        ASSERT_NE(mkdtemp(name.data()), nullptr) << strerror(errno);
        const fs::path dir = name;
        std::string listed;
        for (const char* f : row.present) {
            listed += std::string(f) + " ";
            ASSERT_TRUE(fs::copy_file(fs::path(stage_) / f, dir / f, ec))
                << f << ": " << ec.message();
        }
        SCOPED_TRACE("present: " + listed);
        const Outcome o = LoadFilesIn(dir);
        // EXPECT rather than ASSERT, so that a wrong result does not skip the removal of the
        // directory and the remaining rows still run.
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.out, row.out);
        fs::remove_all(dir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
}

} // namespace
