// The real boxes, the open-file dialog and the clean-up progress, inspected while they are open.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "cleanup_progress.h"
#include "program_run.h"
#include "user_dialogs.h"

using namespace vz::app;

namespace {

// Runs check on the modal dialog once it is open.
void whenOpen(const std::function<void(QWidget*)>& check) {
    // The timer is set before the dialog opens and fires inside the dialog's own event loop, while
    // the caller is still blocked in it. So whenOpen has to come before the call that opens the
    // dialog, and check has to close it, or that call doesn't return. The function is captured by
    // copy because it runs after whenOpen has returned.
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        check(modal);
    });
}

}  // namespace

// Opens each dialog through the same calls the program uses and inspects it from inside with
// whenOpen, then compares what the blocking call returned. The error test swaps the widgets for a
// recorder, and the progress test needs no whenOpen because control comes back after each step.
class UserDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test function, so the application is named before
    // any box is opened.
    void initTestCase() { nameApplication(); }

    void confirmationBox_data() {
        QTest::addColumn<int>("answer");  // the button pressed, or 0 for Escape
        QTest::addColumn<bool>("result");
        // The button value travels as an int column; 0 is free to stand for Escape because it is
        // QMessageBox::NoButton.
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("Escape") << 0 << false;
    }

    void confirmationBox() {
        QFETCH(int, answer);
        QFETCH(bool, result);
        WidgetDialogs dialogs;
        whenOpen([answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
            QCOMPARE(box->text(), QStringLiteral("Bekreft at Fjorske 1 <b>Vinter</b> skal slettes"));
            // Plain text makes the tags in the name appear as typed; with automatic detection the
            // box could render them as bold.
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            // Cancel as the default means that pressing Enter by reflex deletes nothing.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            if (answer == 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(QMessageBox::StandardButton(answer))->click();
        });
        QCOMPARE(dialogs.confirm(QStringLiteral("Bekreft at Fjorske 1 <b>Vinter</b> skal slettes")), result);
    }

    void messageAndErrorBoxes() {
        WidgetDialogs dialogs;
        // Both kinds share title, text and single button; the icon alone tells them apart,
        // critical for an error and none for a message.
        for (const bool error : {false, true}) {
            whenOpen([error](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY(box);
                QCOMPARE(box->windowTitle(), QStringLiteral("Vezediri"));
                QCOMPARE(box->text(), QStringLiteral("No ADO support"));
                QCOMPARE(box->standardButtons(), QMessageBox::Ok);
                QCOMPARE(box->icon(), error ? QMessageBox::Critical : QMessageBox::NoIcon);
                box->button(QMessageBox::Ok)->click();
            });
            if (error)
                dialogs.error(QStringLiteral("No ADO support"));
            else
                dialogs.message(QStringLiteral("No ADO support"));
        }
    }

    void anErrorIsShownByItsMessage() {
        // Stands in for the real boxes and keeps the error texts, so nothing modal opens and no
        // timer is needed.
        struct Recorder final : UserDialogs {
            QStringList errors;
            bool confirm(const QString&) override { return false; }
            void message(const QString&) override {}
            void error(const QString& text) override { errors << text; }
            std::optional<QString> openDatabaseFile() override { return std::nullopt; }
        } recorder;
        try {
            throw std::runtime_error("Could not find file '/x/ZKT.mdb'.");
        } catch (...) {
            // showCurrentError gets no exception as an argument and works on the one being
            // handled, so it has to be called inside a catch block.
            showCurrentError(recorder);
        }
        try {
            // An int has no message to show, which leads to the fixed text "Unknown error".
            throw 42;
        } catch (...) {
            showCurrentError(recorder);
        }
        QCOMPARE(recorder.errors,
                 (QStringList{QStringLiteral("Could not find file '/x/ZKT.mdb'."), QStringLiteral("Unknown error")}));
    }

    void openFileDialog() {
        QTemporaryDir dir;
        // The file has to exist because the dialog accepts existing files only. Its upper-case
        // extension also differs from the lower-case name filter.
        QFile file(dir.filePath(QStringLiteral("ZKT.MDB")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        WidgetDialogs dialogs;
        const QString chosen = file.fileName();
        whenOpen([chosen](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Locate ZKT.mdb"));
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Access databases (*.mdb;*.accdb)")});
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("mdb"));
            auto* model = dialog->findChild<QFileSystemModel*>();
            QVERIFY(model);
            // The listing itself filters by both patterns, whatever the letter case.
            QCOMPARE(model->nameFilters(), (QStringList{QStringLiteral("*.MDB"), QStringLiteral("*.ACCDB")}));
            // False means that files outside the patterns are hidden, not shown greyed out.
            QVERIFY(!model->nameFilterDisables());
            dialog->selectFile(chosen);
            // accept is protected in QFileDialog, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QCOMPARE(dialogs.openDatabaseFile(), std::optional<QString>(chosen));

        // Dismissing the dialog gives an empty optional, which is distinct from an empty path.
        whenOpen([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        QCOMPARE(dialogs.openDatabaseFile(), std::nullopt);
    }

    void progressShowsCountsForLongCleanUps() {
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        {
            // Ten steps are too few for a dialog, and none may exist even after the last one. The
            // block ends this object before the long run starts on the same owner.
            CleanupProgress shortRun(&owner);
            for (int i = 1; i <= 10; ++i) shortRun(i, 10);
            QVERIFY(!owner.findChild<QProgressDialog*>());
        }
        CleanupProgress progress(&owner);
        // Built from ShownFrom so that the run stays long enough if the threshold is changed.
        const int total = CleanupProgress::ShownFrom + 50;
        progress(1, total);
        // The dialog is looked up as a child of owner and has to exist after the first step,
        // already showing the full total.
        auto* dialog = owner.findChild<QProgressDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->maximum(), total);
        QCOMPARE(dialog->labelText(), QStringLiteral("Rydder opp: 1 av %1").arg(total));
        for (int i = 2; i < total; ++i) progress(i, total);
        // The last step is made outside the loop because it is the one that ends the display:
        // afterwards owner has no progress dialog left, not even a hidden one, while progress
        // itself is still alive.
        progress(total, total);
        QVERIFY(!owner.findChild<QProgressDialog*>());
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here for its slots to
// be found.
QTEST_MAIN(UserDialogsTest)
#include "user_dialogs_test.moc"
