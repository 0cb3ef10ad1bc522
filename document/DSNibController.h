#pragma once

#include <QObject>
#include <QPointer>
#include <QObjectList>
#include <QString>

// Base of every window, pane, sheet and popover controller: loads the window
// layout named after the controller's class once, and tears down what the
// subclass registered when the layout loaded.
class DSNibController : public QObject {
    Q_OBJECT
public:
    explicit DSNibController(QObject *parent = nullptr);
    ~DSNibController() override;

    // The layout's name: the class name without its last 14 characters
    // ("ViewController") and then its first 2 ("DS").
    virtual QString nibName() const;

    // The class name that the naming rule starts from.
    QString className() const;

    // Loads the layout at most once; a missing layout is logged and leaves the
    // controller without its views.
    virtual void awakeFromNib();

    // After the layout has loaded; subclasses register their observers here
    // and call the base.
    virtual void didLoadNib();

    // Subclasses remove what they registered in didLoadNib.
    virtual void unregisterObservers();

    // Releases the layout's objects and the observers; owners call it before
    // they release the controller.
    virtual void teardown();

    bool did_awaken() const { return did_awaken_; }
    bool observers_registered() const { return observers_registered_; }
    // The layout's objects that still exist.
    QObjectList topLevelObjects() const;

    // The naming rule itself: drop `suffix_length` characters at the end and
    // then two at the front.
    static QString nibNameByRule(const QString &class_name, int suffix_length);

private:
    void releaseTopLevelObjects();

    // Guarded: a top-level widget may be taken over and deleted by a parent
    // it was placed in, long before the controller goes.
    QList<QPointer<QObject>> top_level_objects;
    bool observers_registered_ = false;
    bool did_awaken_ = false;
};
