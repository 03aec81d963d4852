// The dialer's language module as built: texts, skin bitmaps and the list icons.
#include "engine/ResString.h"
#include "res/resource.h"
#include "ui/SmallControls.h"
#include "ui/tests/ui_fixture.h"

namespace {

TEST(LangModule, HoldsTheTextsBitmapsAndIconsTheToolkitNames) {
    plat::EnsureUiApplication();
    // The module is looked for beside the test's executable, so the working directory does not
    // matter.
    auto path = uitest::fs::read_symlink("/proc/self/exe").parent_path() / "LangEng.lng";
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    // LoadResString takes no module argument, so the handle has to be set before the first lookup.
    AfxSetResourceHandle(module);
    EXPECT_EQ(std::string(LoadResString(IDS_TRAY_TIP)), "KIRO Linvera Dialer");
    EXPECT_EQ(std::string(LoadResString(IDS_INPUT_PHONE_NUMBER)), "Input Phone Number");
    EXPECT_EQ(std::string(LoadResString(IDS_LIST_DATE_TIME)), "Date & Time");

    struct Size {
        UINT id;
        int cx, cy;
    };
    for (Size s :
         {Size{496, 220, 314}, Size{525, 383, 335}, Size{352, 40, 20}, Size{357, 40, 20}}) {
        CBitmapPicture pic;
        // A failed load ends the test here, since the size checks would mean nothing without a
        // picture.
        ASSERT_TRUE(pic.LoadFromResource(s.id, "BMP")) << s.id;
        EXPECT_EQ(pic.m_nWidth, s.cx) << s.id;
        EXPECT_EQ(pic.m_nHeight, s.cy) << s.id;
    }
    const UINT icons[] = {284,  281,  280,  274, 275, 276, 277, 278, 279, 532, 531, 527,
                          6004, 6005, 6006, 557, 558, 555, 556, 559, 554, 283, 286};
    for (UINT id : icons)
        EXPECT_NE(::LoadIconA(module, MAKEINTRESOURCE(id)), nullptr) << id;
    // Cleared before the module is freed, so that no later lookup goes through a handle that has
    // become invalid.
    AfxSetResourceHandle(nullptr);
    FreeLibrary(module);
}

} // namespace
