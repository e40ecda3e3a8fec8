#pragma once
// A list of people with a check box per person, keyed by USERID as decimal text. It
// reports mouse presses and releases after it has handled them itself, so that the
// selection and the tick a click changed are already in place; and the keyboard tick
// (Space) the same way.
#include <QTreeWidget>

class PeopleList : public QTreeWidget {
    Q_OBJECT
public:
    explicit PeopleList(QWidget* parent = nullptr);

    // Adds an unticked, unselected person at the end.
    void AddPerson(const QString& key, const QString& name, bool tickable);
    QTreeWidgetItem* ItemOf(const QString& key) const;
    static QString KeyOf(const QTreeWidgetItem* item);

Q_SIGNALS:
    void MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void MouseUp(Qt::MouseButton button);
    void TickedByKey();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
