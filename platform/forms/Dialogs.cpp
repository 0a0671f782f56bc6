/*
 * Builds each dialog on the stack and runs it modally through Application::RunModal, reading the
 * answer from it afterwards. The message boxes take their parent from Application::DialogOwner,
 * the file dialog from its owner's window. The public fields of TOpenDialog are the input of
 * Execute, and FileName is also its output.
 */
#include "Dialogs.h"

#include "Application.h"
#include "MessageBoxes.h"

#include <QFileDialog>
#include <QPushButton>

void ShowWarning(const QString& text) {
    TMessageBox box(QMessageBox::Warning, QStringLiteral("Alerta"), text,
                    Application::DialogOwner());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    Application::RunModal(box);
}

bool Confirm(const QString& text) {
    TMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), text,
                    Application::DialogOwner());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Escape counts as Cancelar, so it ends with RejectRole and the function returns false.
    box.setEscapeButton(cancel);
    Application::RunModal(box);
    return box.ClickedRole() == QMessageBox::AcceptRole;
}

TOpenDialog::TOpenDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

// Each description is shown as it stands; its patterns are added in parentheses unless the
// description already ends with them.
QStringList TOpenDialog::NameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Parts are taken in pairs: a last description without patterns is dropped, and an empty
    // Filter, which splits into one empty part, gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ');
        const QString suffix = u'(' + patterns + u')';
        // "Images|*.png;*.bmp" becomes "Images (*.png *.bmp)", while "Text (*.txt)|*.txt" already
        // ends with its suffix and stays as it is.
        result.append(parts[i].endsWith(suffix) ? parts[i] : parts[i] + u' ' + suffix);
    }
    return result;
}

bool TOpenDialog::Execute() {
    QFileDialog dialog(owner_ ? owner_->window() : nullptr, Title, InitialDir);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(Options.testFlag(ofFileMustExist) ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(Options.testFlag(ofEnableSizing));
    const QStringList filters = NameFilters(Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (Application::RunModal(dialog) != QDialog::Accepted)
        return false;
    // value(0) yields an empty string when nothing is selected; FileName then keeps its earlier
    // value, as it does on cancel.
    const QString chosen = dialog.selectedFiles().value(0);
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    return true;
}
