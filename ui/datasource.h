#pragma once

// Joins one Dataset to the controls bound to it and carries the window's error
// edge: every dataset call a bound control makes runs through run(), so an error
// the engine raises goes to the default error report and the catalogue is flushed
// after the call, as after every window handler.

#include <QObject>
#include <QString>

#include <QPointer>

#include <functional>
#include <initializer_list>

class QWidget;

#include "catalogue/dataset.h"
#include "ui/userdialogs.h"

class DataSource final : public QObject {
    Q_OBJECT
public:
    using Guard = std::function<bool(const std::function<void()>&)>;  // TMainForm::guard

    DataSource(Dataset& dataset, Guard guard, UserDialogs& dialogs, QObject* parent = nullptr);

    Dataset& dataset() const { return m_dataset; }

    // Runs a dataset call made by a bound control; an error goes to the default error
    // report through the guard (which also flushes the catalogue). Returns false on error.
    bool run(const std::function<void()>& body) const;

    // A question with OK and Cancel ("Delete record?"); true on OK.
    bool confirm(const QString& text) const;

    // Asks "Delete record?" and, on OK, deletes the row that was current when it
    // asked: a new row is dropped, and nothing is deleted when the dataset moved
    // or left the new row while the question was open.
    void confirmAndDelete() const;

private:
    Dataset& m_dataset;
    Guard m_guard;
    UserDialogs& m_dialogs;
};

// A bound control's ear on the dataset of its data source: forwards the dataset's
// events to the callbacks that are set. It registers with the dataset itself (not
// through the data source), so it unregisters when its control goes, whichever of
// the data source and the control goes first; the dataset must outlive it.
class SourceLink final : public DataLink {
public:
    SourceLink() = default;
    ~SourceLink() override { detach(); }
    SourceLink(const SourceLink&) = delete;
    SourceLink& operator=(const SourceLink&) = delete;

    void attach(Dataset* dataset);
    void detach();
    Dataset* dataset() const { return m_dataset; }

    std::function<void()> onActive;
    std::function<void()> onRecord;
    std::function<void()> onData;
    std::function<void()> onState;
    std::function<void()> onLayout;

    void activeChanged(Dataset&) override { call(onActive); }
    void recordChanged(Dataset&) override { call(onRecord); }
    void dataChanged(Dataset&) override { call(onData); }
    void stateChanged(Dataset&) override { call(onState); }
    void layoutChanged(Dataset&) override { call(onLayout); }

private:
    static void call(const std::function<void()>& f)
    {
        if (f)
            f();
    }

    Dataset* m_dataset = nullptr;
};

// How a bound control is tied to its data source, the one way each of them is: the
// source its changes run through (under the window's guard) and the link that hears
// the source's dataset. Setting a source attaches the link, then refreshes the
// control once, as the notices named in refreshOn() do later.
class SourceBinding {
public:
    explicit SourceBinding(std::function<void()> refresh) : m_refresh(std::move(refresh)) {}
    SourceBinding(const SourceBinding&) = delete;
    SourceBinding& operator=(const SourceBinding&) = delete;

    using Notice = std::function<void()> SourceLink::*;
    // The notices that refresh the control; others may be set on link() directly.
    void refreshOn(std::initializer_list<Notice> notices)
    {
        for (const Notice notice : notices)
            m_link.*notice = m_refresh;
    }
    void setSource(DataSource* source)
    {
        m_source = source;
        m_link.attach(source ? &source->dataset() : nullptr);
        m_refresh();
    }
    DataSource* source() const { return m_source; }
    Dataset* dataset() const { return m_link.dataset(); }
    SourceLink& link() { return m_link; }

private:
    QPointer<DataSource> m_source;
    SourceLink m_link;
    std::function<void()> m_refresh;
};

// A control that shows the rows of a dataset (an edit, a look-up box, a grid, a
// navigator): moving the focus between the controls of one dataset stays on its row.
class BoundControl {
public:
    virtual ~BoundControl() = default;
    virtual Dataset* boundDataset() const = 0;
};

// The dataset whose controls `widget` belongs to (its own, or that of the bound
// control it is part of, such as a combo box's list); null when none.
Dataset* boundDatasetOf(const QWidget* widget);
