#pragma once

#include <QPushButton>
#include <QString>

// A push button with a picture left of its caption. The picture file holds NumGlyphs pictures
// side by side, of equal width: the normal one, then the one for the disabled state; the colour
// of its bottom-left pixel is transparent. With ShowHint the tool tip (the hint) appears after
// the application's hint pause and goes after its hint hide pause.
class TBitBtn : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString glyph READ Glyph WRITE setGlyph)
    Q_PROPERTY(int numGlyphs READ NumGlyphs WRITE setNumGlyphs)
    Q_PROPERTY(bool showHint READ ShowHint WRITE setShowHint)
public:
    explicit TBitBtn(QWidget* parent = nullptr);

    const QString& Glyph() const { return glyph_; }
    void setGlyph(const QString& fileName);
    int NumGlyphs() const { return numGlyphs_; }
    void setNumGlyphs(int value);
    bool ShowHint() const { return showHint_; }
    void setShowHint(bool value) { showHint_ = value; }

protected:
    bool event(QEvent* event) override;

private:
    void LoadGlyph();

    QString glyph_;
    int numGlyphs_ = 1;
    bool showHint_ = false;
};
