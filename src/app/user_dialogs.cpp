// The real dialogs. A hidden main window is no parent for a box: the box then stands alone.
#include "user_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QWidget>
#include <exception>

namespace vz::app {

namespace {
QString boxTitle() { return QApplication::applicationDisplayName(); }
}  // namespace

void showCurrentError(UserDialogs& dialogs) {
    try {
        throw;
    } catch (const std::exception& e) {
        dialogs.error(QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.error(QStringLiteral("Unknown error"));
    }
}

QWidget* WidgetDialogs::visibleParent() const { return parent_ && parent_->isVisible() ? parent_ : nullptr; }

bool WidgetDialogs::confirm(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), question, QMessageBox::Ok | QMessageBox::Cancel,
                    visibleParent());
    box.setTextFormat(Qt::PlainText);  // names from the database are shown as they are
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void WidgetDialogs::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, boxTitle(), text, QMessageBox::Ok, visibleParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void WidgetDialogs::error(const QString& text) {
    QMessageBox box(QMessageBox::Critical, boxTitle(), text, QMessageBox::Ok, visibleParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> WidgetDialogs::openDatabaseFile() {
    QFileDialog dialog(visibleParent(), QStringLiteral("Locate ZKT.mdb"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("mdb"));
    dialog.setSizeGripEnabled(true);
    dialog.setNameFilter(QStringLiteral("Access databases (*.mdb;*.accdb)"));
    // The filter's caption lists its patterns with a semicolon, which the dialog would take as
    // one pattern; the list itself is given to the file model directly, case-insensitively.
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
        model->setNameFilters({QStringLiteral("*.MDB"), QStringLiteral("*.ACCDB")});
        model->setNameFilterDisables(false);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace vz::app
