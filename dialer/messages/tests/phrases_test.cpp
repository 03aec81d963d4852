// The favourites page of the message box: the two phrase files' layouts, paging six to a
// page, category and search, favourites read and added; and snapping beside the parent.
#include "messages/PhraseFile.h"
#include "messages/tests/msg_fixture.h"
#include "messages/unused/ChildDlgPages.h"

#include "engine/ResString.h"
#include "kev/file_faults.h"
#include "kev/temp_folder.h"
#include "plat/files.h"
#include "ui/GlobalStrings.h"

#include <fstream>

using namespace msgtest;

namespace {

// Builds phrase files byte by byte in a temporary folder and checks how they are decoded, paged,
// searched and extended. The PhraseFormat tests call the plain format functions on bytes in
// memory, while the Phrases tests drive a CChildDlgPages object over real files. The collection
// has a header, which may mark it as scrambled and holds a number giving the key, followed by
// fixed-size records; the favourites file has records only. A phrase must be read into the six
// slots before it can be picked, and picked before it can be added. The last tests move and slide
// the page's window beside its parent.
struct Phrase {
    const char* category;
    const char* title;
    const char* text;
};

// Lays out one record: category at byte 8, title at 12 and text at 80. The copy limits of 3, 39
// and 299 leave a zero at the end of each field, since the record starts zeroed.
PhraseRecordBytes RecordOf(const Phrase& p, unsigned char key) {
    PhraseRecordBytes r{};
    std::strncpy(reinterpret_cast<char*>(r.data() + 8), p.category, 3);
    std::strncpy(reinterpret_cast<char*>(r.data() + 12), p.title, 39);
    std::strncpy(reinterpret_cast<char*>(r.data() + 80), p.text, 299);
    // The whole field is scrambled, padding included, so a zero byte is stored as the key itself.
    // With key 7, 'T' (0x54) becomes 0x53. The category stays readable, and key 0 changes nothing.
    for (int i = 12; i < 52; ++i)
        r[i] ^= key;
    for (int i = 80; i < 380; ++i)
        r[i] ^= key;
    return r;
}

// Byte 17 holds the marker and the number is decimal text from byte 21. This scrambles nothing by
// itself; the records must be written with the matching key.
PhraseHeader HeaderOf(bool bScrambled, const char* number) {
    PhraseHeader h{};
    if (bScrambled) h[17] = 's';
    std::strcpy(reinterpret_cast<char*>(h.data() + 21), number);
    return h;
}

class Phrases : public MsgTest {
protected:
    void SetUp() override {
        MsgTest::SetUp();
        dir_ = kev::MakeTempDir("kev-phrase");
        g_Config.m_strAppDir = (plat::FromHostPath(dir_.string()) + "\\").c_str();
        g_Config.m_strUserID = "";
        // The tests pass these same strings to OnFavouriteCategory and OnPhraseSearch, which tell
        // the choices apart by their label.
        g_strLang57369[0] = "All";
        g_strLang57369[5] = "My phrases";
        g_strLang57382[0] = LoadResString(IDS_PHRASE_FIELD_TITLE);
        g_strLang57382[1] = LoadResString(IDS_PHRASE_FIELD_TEXT);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        MsgTest::TearDown();
    }
    // "wTiledat.dat" with a header and the phrases scrambled with key (or as they are).
    void WriteCollection(bool bScrambled, const char* number, const std::vector<Phrase>& items,
                         unsigned char key) {
        // Opening truncates, so a second call in one test replaces the collection instead of
        // adding to it.
        std::ofstream out(dir_ / "wTiledat.dat", std::ios::binary);
        // The number and the key are given separately: they agree when key is number & 0xFF, and a
        // test may make them differ on purpose.
        const PhraseHeader h = HeaderOf(bScrambled, number);
        out.write(reinterpret_cast<const char*>(h.data()), h.size());
        for (const Phrase& p : items) {
            const PhraseRecordBytes r = RecordOf(p, key);
            out.write(reinterpret_cast<const char*>(r.data()), r.size());
        }
    }
    // A missing file gives an empty string.
    std::string FavBytes() {
        std::ifstream in(dir_ / "f.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Slots(const CChildDlgPages& box) {
        std::vector<std::string> v;
        for (const CString& s : box.m_strSlotText)
            v.push_back(s.Str());
        return v;
    }
    fs::path dir_;
};

} // namespace

TEST(PhraseFormat, PageCountSixToAPage) {
    // The count rounds up but is never below one: no matches still make one page, 6 fit on one,
    // and the 7th opens the second.
    const struct {
        int matches, pages;
    } cases[] = {{0, 1}, {1, 1}, {6, 1}, {7, 2}, {12, 2}, {13, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(PhrasePageCount(c.matches), c.pages) << c.matches;
}

TEST(PhraseFormat, HeaderAndRecordLayout) {
    EXPECT_TRUE(PhraseHeaderScrambled(HeaderOf(true, "1")));
    EXPECT_FALSE(PhraseHeaderScrambled(HeaderOf(false, "1")));
    // Only the low byte of the number is the key: 300 gives 44.
    EXPECT_EQ(PhraseHeaderKey(HeaderOf(true, "300")), 300 & 0xFF);
    // No number gives key 0, which leaves the bytes unchanged under XOR.
    EXPECT_EQ(PhraseHeaderKey(HeaderOf(true, "")), 0);

    // A favourite: zero-filled, title cut to 39 bytes, text to 299, both scrambled.
    const std::string title(50, 'T'), text(320, 'x');
    const PhraseRecordBytes r = EncodeFavourite(title.c_str(), text.c_str());
    // The ends of the stretches outside title and text. They must be plain zero, not the key,
    // which shows that the scrambling stays inside the two fields and that a favourite has no
    // category.
    for (int i : {0, 7, 8, 11, 52, 79, 380, 403})
        EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[12], 'T' ^ kFavouriteKey);
    // The last title byte kept: 12 + 39 - 1 = 50. For the text it is 80 + 299 - 1 = 378.
    EXPECT_EQ(r[50], 'T' ^ kFavouriteKey);
    EXPECT_EQ(r[51], kFavouriteKey); // terminator
    EXPECT_EQ(r[378], 'x' ^ kFavouriteKey);
    EXPECT_EQ(r[379], kFavouriteKey);
    const PhraseRecord back = DecodePhraseRecord(r, true, kFavouriteKey);
    EXPECT_EQ(back.title, title.substr(0, 39));
    EXPECT_EQ(back.text, text.substr(0, 299));

    // Fields without a terminator stop at their own end.
    PhraseRecordBytes full;
    // With no zero anywhere, reading up to a terminator would run on into the next field. The
    // sizes must be those of the fields: 4, 40 and 300.
    full.fill('A');
    const PhraseRecord r2 = DecodePhraseRecord(full, false, 0);
    EXPECT_EQ(r2.category.size(), 4u);
    EXPECT_EQ(r2.title.size(), 40u);
    EXPECT_EQ(r2.text.size(), 300u);
}

TEST(PhraseFormat, PageSelectionFromRecordBytes) {
    std::string records;
    const Phrase items[] = {{"01", "hello", "t0"}, {"02", "thanks", "t1"}, {"01", "hi", "t2"}};
    for (const Phrase& p : items) {
        const PhraseRecordBytes r = RecordOf(p, 7);
        records.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    // Ten bytes are less than a record. They must be ignored, so the unfiltered cases still count
    // 3.
    records += "short tail";
    // Category "99" takes every record whatever its code. Field 1 searches titles and 2 texts,
    // anywhere in the string: "h" also finds "thanks", while "hi" finds one title. A page past the
    // end keeps the count of 3 but has empty slots, and for the huge page number a plain (page -
    // 1) * 6 would overflow an int.
    const struct {
        bool bByCategory;
        const char* category;
        int nSearchField;
        const char* keyword;
        int nPage;
        int nMatches;
        const char* firstText;
    } cases[] = {
        {false, "", 0, "", 1, 3, "t0"},        {true, "01", 0, "", 1, 2, "t0"},
        {true, "02", 0, "", 1, 1, "t1"},       {true, "99", 0, "", 1, 3, "t0"},
        {false, "", 1, "h", 1, 3, "t0"},       {false, "", 1, "hi", 1, 1, "t2"},
        {false, "", 2, "t1", 1, 1, "t1"},      {false, "", 0, "", 2, 3, ""},
        {false, "", 0, "", 0x7fffffff, 3, ""}, // a typed page near the int limit
    };
    for (const auto& c : cases) {
        PhraseQuery q;
        q.bByCategory = c.bByCategory;
        q.category = c.category;
        q.nSearchField = c.nSearchField;
        q.keyword = c.keyword;
        q.nPage = c.nPage;
        q.bUnscramble = true;
        // The key the records were built with. The keyword is compared with the unscrambled title
        // or text, so a wrong key would find nothing.
        q.key = 7;
        const PhrasePage page = SelectPhrasePage(records, q);
        EXPECT_EQ(page.nMatches, c.nMatches) << c.category << c.keyword << c.nPage;
        EXPECT_EQ(page.text[0], c.firstText) << c.category << c.keyword << c.nPage;
    }
}

TEST_F(Phrases, CategoryPagesAndSearch) {
    std::vector<Phrase> items;
    const char* texts[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6"};
    for (const char* t : texts)
        items.push_back({"01", "greeting", t});
    items.push_back({"02", "thanks", "other"});
    // 333 & 0xFF is 77, the key the reader should derive from the header's number.
    WriteCollection(true, "333", items, 333 & 0xFF);
    CChildDlgPages box(nullptr);
    // Name and code sit at the same index of two arrays; the category handler is given the name
    // and finds the code by it.
    box.m_strCategoryName[0] = "Greetings";
    box.m_strCategoryCode[0] = "01";

    box.OnFavouriteCategory("Greetings");
    EXPECT_EQ(Slots(box), (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(box.m_strSlotTitle[0].Str(), "greeting");
    EXPECT_EQ(box.m_strPageTotal.Str(), "/ 2");
    EXPECT_FALSE(box.m_bLastPage);

    box.OnPhraseNextPage(); // seven matches: page 2 holds one
    EXPECT_EQ(Slots(box), (std::vector<std::string>{"t6", "", "", "", "", ""}));
    EXPECT_EQ(box.m_strPageText.Str(), "2");
    EXPECT_EQ(box.m_strPageTotal.Str(), "/ 2");
    EXPECT_TRUE(box.m_bLastPage);

    // Choosing a category also goes back to page 1, although page 2 was showing.
    box.OnFavouriteCategory("All"); // code "00": every record, eight matches
    EXPECT_EQ(box.m_strCategory.Str(), "00");
    EXPECT_EQ(box.m_strPageText.Str(), "1");
    EXPECT_EQ(box.m_strPageTotal.Str(), "/ 2");

    // "thank" is only part of the title "thanks", and the one match moves up to the first slot.
    box.OnPhraseSearch(LoadResString(IDS_PHRASE_FIELD_TITLE), "thank");
    EXPECT_EQ(Slots(box), (std::vector<std::string>{"other", "", "", "", "", ""}));
    box.OnPhraseSearch(LoadResString(IDS_PHRASE_FIELD_TEXT), "t5");
    EXPECT_EQ(Slots(box)[0], "t5");
    EXPECT_EQ(Slots(box)[1], "");

    // Six matches make one page, not a second empty one; a page beyond it is refused.
    items.resize(6);
    WriteCollection(true, "333", items, 333 & 0xFF);
    box.OnFavouriteCategory("Greetings");
    EXPECT_EQ(box.m_strPageTotal.Str(), "/ 1");
    EXPECT_TRUE(box.m_bLastPage);
    box.OnPhrasePageTyped(2);
    // back() is the newest message. The refused page must also leave the page shown at 1.
    EXPECT_EQ(boxes.Calls().back().text, LoadResString(IDS_PHRASE_NO_PAGE).Str());
    EXPECT_EQ(box.m_strPageText.Str(), "1");
}

TEST_F(Phrases, ScrambleMarkerAndBuiltInKey) {
    // No marker: texts stay as stored; category "99" always unscrambles with the built-in key.
    WriteCollection(false, "77", {{"01", "plain", "as stored"}}, 0);
    CChildDlgPages box(nullptr);
    box.ReadFavouriteFile("00");
    EXPECT_EQ(box.m_strSlotText[0].Str(), "as stored");

    // The record's category is "05", yet "99" finds it. The header has no marker either, so only
    // the rule for "99" can make the text readable.
    WriteCollection(false, "77", {{"05", "hidden", "built-in key"}}, kFavouriteKey);
    box.ReadFavouriteFile("99");
    EXPECT_EQ(box.m_strSlotTitle[0].Str(), "hidden");
    EXPECT_EQ(box.m_strSlotText[0].Str(), "built-in key");
}

TEST_F(Phrases, MissingFilesAndFavourites) {
    CChildDlgPages box(nullptr);
    // Old text in the slot shows that a missing file clears the page rather than leaving it alone.
    box.m_strSlotText[0] = "stale";
    box.ReadFavouriteFile("00"); // no collection: empty page, no message
    EXPECT_EQ(box.m_strSlotText[0].Str(), "");
    EXPECT_EQ(boxes.Count(), 0u);

    box.ReadMyFavourites(); // no favourites yet: the Korean notice
    ASSERT_EQ(boxes.Count(), 1u);
    // rfind with start 0 matches only at the beginning, so this checks how the message starts.
    EXPECT_EQ(boxes.Calls()[0].text.rfind("\xc1\xf1\xb0\xdc\xbe\xb2\xb1\xe2", 0), 0u);

    box.AddMyFavourite(); // nothing picked
    EXPECT_EQ(boxes.Calls().back().text, LoadResString(IDS_FAVOURITE_NONE).Str());
    // A refused add must not leave an empty favourites file behind.
    EXPECT_FALSE(fs::exists(dir_ / "f.dat"));

    // Pick slot 1 of the collection, add it twice: two appended records.
    WriteCollection(true, "9", {{"01", "a", "first"}, {"01", "b", "second"}}, 9);
    box.ReadFavouriteFile("00");
    // Slots count from 0 and the pick takes what the slot shows, so the collection has to be read
    // first.
    box.PickPhrase(1);
    EXPECT_EQ(box.m_strPicked.Str(), "second");
    box.AddMyFavourite();
    box.AddMyFavourite();
    EXPECT_EQ(boxes.Calls().back().text, LoadResString(IDS_FAVOURITE_ADDED).Str());
    const std::string bytes = FavBytes();
    // Exactly two records: the file has no header, and adding the same phrase twice is allowed.
    ASSERT_EQ(bytes.size(), 2u * kPhraseRecordSize);
    EXPECT_EQ(bytes.substr(0, kPhraseRecordSize), bytes.substr(kPhraseRecordSize));

    // The collection's header carried the marker: favourites read unscrambled.
    box.OnFavouriteCategory("My phrases");
    EXPECT_TRUE(box.m_bFavouriteMode);
    EXPECT_EQ(Slots(box), (std::vector<std::string>{"second", "second", "", "", "", ""}));
    EXPECT_EQ(box.m_strSlotTitle[0].Str(), "b");
}

TEST_F(Phrases, AFavouriteAfterATornOneOrOnAFullDisk) {
    CChildDlgPages box(nullptr);
    WriteCollection(false, "9", {{"01", "a", "first"}}, 0);
    box.ReadFavouriteFile("00");
    box.PickPhrase(0);
    box.AddMyFavourite();
    const std::string one = FavBytes();
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kPhraseRecordSize));
    // A write cut short earlier: the next favourite starts on the record border.
    std::ofstream(dir_ / "f.dat", std::ios::binary | std::ios::app) << std::string(100, 'x');
    // The file now holds one record and 100 stray bytes. Those bytes must be dropped, or this
    // record and later ones would be read shifted by 100.
    box.AddMyFavourite();
    EXPECT_EQ(FavBytes(), one + one);
    // A full disk: the failure is told and the file stays as it was.
    const int rc = kev::RunWithFullDisk(2 * kPhraseRecordSize + 100, [&] {
        box.AddMyFavourite();
        return boxes.Calls().back().text == LoadResString(IDS_FAVOURITE_FAILED).Str() ? 1 : 0;
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(FavBytes(), one + one);
}

TEST_F(Phrases, SnapsBesideTheParent) {
    host.MoveWindow(100, 100, 330, 240); // parent: 100..430 x 100..340
    CChildDlgPages box(nullptr);
    ASSERT_TRUE(box.Create(&host));
    const struct {
        int x, y;
        int wantX, wantY, state;
    } cases[] = {
        {110, 370, 100, 340, CChildDlgPages::SnapBelow}, // below, left edges close
        {200, 320, 200, 340, CChildDlgPages::SnapBelow}, // below, no edge close
        {435, 130, 430, 100, CChildDlgPages::SnapRight}, // right, tops close
        {600, 600, 600, 600, CChildDlgPages::SnapFree},
    };
    for (const auto& c : cases) {
        // The handler changes the proposed position in place, so wp holds the result. At 110,370
        // the box is 10 from the parent's left edge and 30 below its bottom, and both snap; at
        // 200,320 only the bottom does, and x stays.
        WINDOWPOS wp{box.m_hWnd, nullptr, c.x, c.y, 200, 100, 0};
        box.OnWindowPosChanging(&wp);
        EXPECT_EQ(wp.x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(wp.y, c.wantY) << c.x << "," << c.y;
        EXPECT_EQ(box.m_nSnapState, c.state) << c.x << "," << c.y;
    }
    box.DestroyWindow();
}

TEST_F(Phrases, SlideAlongTheParentsRightEdge) {
    host.MoveWindow(100, 100, 330, 240);
    CChildDlgPages box(nullptr);
    ASSERT_TRUE(box.Create(&host));
    box.m_nSlideWidth = 250;
    box.m_nSlideHeight = 120;
    g_Config.m_bMsgBoxExpanded = 1;
    box.StartSlide(); // collapsed: slides out, shown
    EXPECT_EQ(g_Config.m_bMsgBoxExpanded, 0);
    // The tick is called by hand, so the number of steps does not depend on real time. One tick
    // takes the step from 1 to 2.
    box.OnTimer(1);
    EXPECT_EQ(box.m_nSlideStep, 2);
    EXPECT_TRUE(box.IsWindowVisible());

    box.StartSlide(); // expanded: slides back behind the parent and ends hidden
    EXPECT_EQ(g_Config.m_bMsgBoxExpanded, 1);
    // More ticks than the slide needs, to show that the step count stops at its end.
    for (int i = 0; i < 30; ++i)
        box.OnTimer(1);
    EXPECT_FALSE(box.IsWindowVisible());
    EXPECT_EQ(box.m_nSlideStep, 26); // 25 steps of a tenth of 250 pixels, then it stops
    box.KillTimer(1);
    box.DestroyWindow();
    // The flag is global and would otherwise stay set for later tests.
    g_Config.m_bMsgBoxExpanded = 0;
}
