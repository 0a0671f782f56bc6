#include "RestoreBox.h"

#include "Application.h"
#include "SysUtils.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <memory>

namespace {

// The box, made at the restore's first word: a plain database never shows it.
class RestoreBox {
public:
    explicit RestoreBox(QWidget* owner) : owner_(owner) {}

    bool Follow(const backup::Stage& stage) {
        if (!box_)
            Make();
        if (stage.changed)
            label_->setText(QStringLiteral("Restaurando a cópia de segurança:\n") +
                            VisibleText(stage.text));
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        return !box_->wasCanceled();
    }

private:
    void Make() {
        box_ = std::make_unique<QProgressDialog>(owner_);
        box_->setObjectName(QStringLiteral("RestoreBox"));
        box_->setWindowTitle(Application::Title());
        box_->setWindowModality(Qt::ApplicationModal);
        // Names from the backup are data: never markup.
        label_ = new QLabel(box_.get());
        label_->setTextFormat(Qt::PlainText);
        box_->setLabel(label_);
        box_->setCancelButtonText(QStringLiteral("Cancelar"));
        box_->setRange(0, 0); // how long a restore takes is not known beforehand
        box_->setMinimumDuration(0);
        box_->setAutoClose(false);
        box_->setAutoReset(false);
        box_->setMinimumWidth(360);
        box_->show();
    }

public:
    // With no window manager nothing gives the window the keyboard back once the box is gone.
    ~RestoreBox() {
        if (box_) {
            box_.reset();
            owner_->activateWindow();
        }
    }

private:
    QWidget* owner_;
    std::unique_ptr<QProgressDialog> box_;
    QLabel* label_ = nullptr;
};

} // namespace

listing::OpenedStore OpenWithRestoreBox(QWidget* owner, const QString& named,
                                        const std::string& copyPrefix) {
    RestoreBox box(owner);
    return listing::OpenStore(named, copyPrefix,
                              [&box](const backup::Stage& stage) { return box.Follow(stage); });
}
