// A bare dialog of the main window's size, for comparing start-up times: prints "ready" on
// stdout once it has been painted, then runs until it is ended.
#include <QApplication>
#include <QDialog>

#include <cstdio>

namespace {

class BareDialog : public QDialog {
protected:
    void paintEvent(QPaintEvent* e) override {
        QDialog::paintEvent(e);
        if (told_) return;
        told_ = true;
        std::puts("ready");
        std::fflush(stdout);
    }

private:
    bool told_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BareDialog dlg;
    dlg.setWindowTitle("Kevlon");
    dlg.setFixedSize(220, 314);
    dlg.show();
    return app.exec();
}
