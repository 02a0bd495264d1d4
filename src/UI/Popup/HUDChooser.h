#pragma once

#include "Models/HUDPosition.h"
#include "Models/HUDStyle.h"

#include <QWidget>

#include <map>

class QAbstractButton;

namespace kelvo {

class HUDPreview;

// Picks the pop-up's style (Off, Mini, Compact, Full) and position (Top, Bottom) with cards that
// preview each choice. Shows the values it is given and reports the user's clicks.
class HUDChooser : public QWidget {
    Q_OBJECT
public:
    explicit HUDChooser(QWidget* parent = nullptr);

    void setStyle(HUDStyle style);
    void setPosition(HUDPosition position);
    HUDStyle style() const { return m_style; }
    HUDPosition position() const { return m_position; }

    // Card titles and subtitles of the styles, label of the positions.
    static QString styleTitle(HUDStyle style);
    static QString styleSubtitle(HUDStyle style);
    static QString positionLabel(HUDPosition position);

    QAbstractButton* styleCard(HUDStyle style) const { return m_styleCards.at(style); }
    QAbstractButton* positionCard(HUDPosition position) const { return m_positionCards.at(position); }

signals:
    void styleChosen(kelvo::HUDStyle style);
    void positionChosen(kelvo::HUDPosition position);

private:
    void refresh();

    HUDStyle m_style = HUDStyle::compact;
    HUDPosition m_position = HUDPosition::top;
    std::map<HUDStyle, QAbstractButton*> m_styleCards;
    std::map<HUDPosition, QAbstractButton*> m_positionCards;
    std::map<HUDStyle, HUDPreview*> m_stylePreviews;
    std::map<HUDPosition, HUDPreview*> m_positionPreviews;
};

} // namespace kelvo
