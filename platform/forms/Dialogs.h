#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

class QWidget;

// The warning dialog "Alerta" with one OK button, modal to the whole program.
void ShowWarning(const QString& text);
// The confirmation dialog "Confirmação", modal to the whole program; true when confirmed.
bool Confirm(const QString& text);

// The system's dialog for choosing a file to open, created for one use.
class TOpenDialog : public QObject {
    Q_OBJECT
public:
    enum TOpenOption {
        ofHideReadOnly = 0x1,  // no read-only check box (there is never one here)
        ofEnableSizing = 0x2,  // the dialog can be resized
        ofFileMustExist = 0x4, // the typed file must exist
    };
    Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)

    // Owned by `owner`, whose window the dialog belongs to.
    explicit TOpenDialog(QWidget* owner);

    // Pairs of a description and its patterns, joined by vertical bars:
    // "Text files (*.txt)|*.txt|All files|*".
    QString Filter;
    // Empty: the system's own title of an open dialog.
    QString Title;
    QString InitialDir;
    // Added to a name typed without an extension; empty: nothing is added.
    QString DefaultExt;
    TOpenOptions Options = TOpenOptions(ofHideReadOnly | ofEnableSizing);
    // The chosen file with its full path.
    QString FileName;

    // Shows the dialog modally; true when the user confirmed a file.
    bool Execute();

    // The name filters the dialog shows for a Filter text.
    static QStringList NameFilters(const QString& filter);

private:
    QWidget* owner_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenDialog::TOpenOptions)
