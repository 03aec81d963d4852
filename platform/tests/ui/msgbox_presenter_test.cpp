// The real message box behind MessageBoxA, and a test responder taking precedence over it.
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#if __has_include("plat/msgbox.h")
#include "plat/machine.h"
#include "plat/msgbox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

// MessageBoxA blocks until the box is answered, so the zero-delay timer is set first and fires
// inside the box's own event loop. There it finds the visible box among the top-level widgets,
// copies what the checks need into locals, and clicks, which lets the call return.
TEST(MessageBoxPresenter, ShowsAModalQtBoxWithConvertedTextAndAnswersWithTheButtonPressed) {
    plat::EnsureUiApplication();
    QString seenText, seenTitle;
    int buttonCount = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            seenText = box->text();
            seenTitle = box->windowTitle();
            icon = box->icon();
            buttonCount = static_cast<int>(box->buttons().size());
            // Click last: it ends the box, so its text, icon and buttons are read before it.
            box->button(QMessageBox::No)->click();
        }
    });
    // "삭제하시겠습니까?" in CP949
    int r =
        MessageBoxA(nullptr, "\xbb\xe8\xc1\xa6\xc7\xcf\xbd\xc3\xb0\xda\xbd\xc0\xb4\xcf\xb1\xee?",
                    "Kevlon", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(r, IDNO);
    EXPECT_EQ(seenText, QString::fromUtf8("삭제하시겠습니까?"));
    EXPECT_EQ(seenTitle, QStringLiteral("Kevlon"));
    EXPECT_EQ(buttonCount, 2);
    EXPECT_EQ(icon, QMessageBox::Question);
}

// The box log (KEVLON_BOX_LOG) is written as the program's other files: made 0600, and a link
// planted at its place is not followed, whether it points at a file or at nothing.
TEST(MessageBoxPresenter, TheBoxLogIsPrivateAndNeverWrittenThroughALink) {
    plat::EnsureUiApplication();
    const std::filesystem::path dir = plat::MachineRoot();
    const std::filesystem::path log = dir / "boxes.log", victim = dir / "victim";
    // The variable is set only around the one call, so boxes shown by other tests do not reach
    // this log. The timer must be queued before MessageBoxA blocks.
    auto show = [&] {
        ::setenv("KEVLON_BOX_LOG", log.c_str(), 1);
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    box->button(QMessageBox::Ok)->click();
        });
        MessageBoxA(nullptr, "line one\nline two", "Kevlon", MB_OK);
        ::unsetenv("KEVLON_BOX_LOG");
    };
    // With a mask of 022 a file created with 0666 would come out as 0644, so finding 0600 below
    // shows the mode was asked for and not left to the mask. The mask belongs to the whole
    // process, hence the restore.
    const mode_t old = ::umask(022);
    show();
    ::umask(old);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // One box makes one line: the caption, a tab, the text with its line feed written as a
    // backslash and an n, then the real line end.
    EXPECT_EQ(text, "Kevlon\tline one\\nline two\n");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Each round starts clean: remove() on the log takes away the file or the link itself, never
    // the link's target, so the victim is removed separately.
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        std::filesystem::remove(log);
        std::filesystem::remove(victim);
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before the box is shown.
        if (!dangling) std::ofstream(victim) << "not yours";
        std::filesystem::create_symlink(victim, log);
        show();
        if (dangling) {
            // A write through the dangling link would have created the victim.
            EXPECT_FALSE(std::filesystem::exists(victim));
        } else {
            std::ifstream v(victim);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(v)), {}), "not yours");
        }
    }
}

// Text that looks like markup shows as it stands.
// However short its text, a box is wide enough for its whole title beside the frame's
// buttons.
TEST(MessageBoxPresenter, ABoxHasRoomForItsTitle) {
    plat::EnsureUiApplication();
    // The title is measured in the bold application font, the wider case for a caption.
    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const char* caption : {"Kevlon", "Kevlon PIN Change and a longer title"}) {
        SCOPED_TRACE(caption);
        int width = 0;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                width = box->width();
                box->button(QMessageBox::Ok)->click();
            }
        });
        // The one-character text keeps the message from widening the box, so the width has to come
        // from the caption.
        MessageBoxA(nullptr, "0", caption, MB_OK);
        // The 100 pixels are the room for the frame's buttons. If no box was found, width is still
        // 0 and the check fails.
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(caption) + 100);
    }
}

TEST(MessageBoxPresenter, TextShowsAsPlainTextEvenWhenItLooksLikeMarkup) {
    plat::EnsureUiApplication();
    QString shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            // A box can hold other labels, such as its icon, so the message label is picked by its
            // text. AutoText counts as plain only if Qt would not guess markup; this message
            // starts with a known tag, so an AutoText label would yield "(rich text)" and fail.
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->text() == box->text())
                    shown = label->textFormat() == Qt::PlainText ||
                                    (label->textFormat() == Qt::AutoText &&
                                     !Qt::mightBeRichText(label->text()))
                                ? label->text()
                                : QStringLiteral("(rich text)");
            box->button(QMessageBox::Ok)->click();
        }
    });
    MessageBoxA(nullptr, "<img src='x'><b>01012345678</b>", "Kevlon", MB_OK);
    EXPECT_EQ(shown, QStringLiteral("<img src='x'><b>01012345678</b>"));
}

TEST(MessageBoxPresenter, OwnerIsDisabledWhileTheBoxShowsAndEnabledAfter) {
    plat::EnsureUiApplication();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KevBoxOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "KevBoxOwner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
    // Starts as TRUE so that the check fails if the timer never ran while the box was open.
    BOOL enabledDuring = TRUE;
    QTimer::singleShot(0, [&] {
        enabledDuring = IsWindowEnabled(owner);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MessageBoxA(owner, "x", "y", MB_OK), IDOK);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

// The responder answers inside MessageBoxA, so no box loop runs and the timer is still waiting
// when the call returns.
TEST(MessageBoxPresenter, ResponderAnswersWithoutShowingAnything) {
    plat::EnsureUiApplication();
    plat::MessageBoxRecorder rec;
    rec.Answer(IDCANCEL);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) shown = true;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "cap", MB_OKCANCEL), IDCANCEL);
    // Gives the waiting timer its turn while the local it captures by reference is still alive;
    // without this the check on shown could pass without having looked.
    plat::PumpPendingMessages();
    EXPECT_FALSE(shown);
    // An assertion and not an expectation, since the next line indexes the first call.
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Calls()[0].text, "text");
}

} // namespace
#endif
