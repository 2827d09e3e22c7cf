// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The instant filter's row: the search field, the mode menu ("Contains",
// "Wildcard", "Regex"), the Subfolders switch, the count and the close
// button. A dumb widget: it reports the user's edits through its signals and
// shows what the pane sets (setters never emit). The pane shows and hides it
// (PLMPaneInstantFilter::setRow). Main thread.
class PLMInstantFilterRow final : public QWidget
{
    Q_OBJECT

public:
    explicit PLMInstantFilterRow(QWidget *parent = nullptr);

    QString query() const;
    void setQuery(const QString &query);
    int mode() const;
    void setMode(int mode);
    bool subfolders() const;
    void setSubfolders(bool on);
    QString countText() const;
    void setCount(const QString &text, const QString &toolTip);
    // The invalid-pattern colours of the field and the count.
    void setPatternInvalid(bool invalid);
    bool isPatternInvalid() const { return m_patternInvalid; }

    // Focus in the field with its text selected.
    void focusField();
    bool fieldHasFocus() const;

    QLineEdit *field() const { return m_field; }
    QComboBox *modePopup() const { return m_modePopup; }
    QCheckBox *subfoldersButton() const { return m_subfoldersButton; }

Q_SIGNALS:
    void queryEdited(const QString &text);
    void modeChosen(int mode);
    void subfoldersToggled(bool on);
    void closeRequested();
    // Escape and Return in the field.
    void escapePressed();
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field = nullptr;
    QComboBox *m_modePopup = nullptr;
    QCheckBox *m_subfoldersButton = nullptr;
    QLabel *m_countLabel = nullptr;
    QToolButton *m_closeButton = nullptr;
    bool m_patternInvalid = false;
};
