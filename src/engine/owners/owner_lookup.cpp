// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/owners/owner_lookup.h"

#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace {

// Every run's look-up thread reads the same database through one opening of it: a tab each
// for twenty targets maps the file once, not twenty times. libloc's objects are not made to be
// shared between threads, so every use of a database, its opening and its last release
// included, holds this lock; a look-up takes microseconds.
QMutex &database_lock() {
    static QMutex lock;
    return lock;
}

struct OpenedDatabase {
    std::weak_ptr<LocationDatabase> db;
    QDateTime modified; // its file's time when it was opened
};

// The databases open, by what they were opened from (a path, or the list of defaults).
std::map<QString, OpenedDatabase> &opened_databases() {
    static std::map<QString, OpenedDatabase> opened;
    return opened;
}

// The database for `wanted`, already open when its file has not changed since; else opened.
std::shared_ptr<LocationDatabase> database_for(const QString &wanted, const QString &path,
                                               const QStringList &defaults, QString *reason) {
    OpenedDatabase &entry = opened_databases()[wanted];
    if (std::shared_ptr<LocationDatabase> db = entry.db.lock()) {
        if (QFileInfo(db->source().path).lastModified() == entry.modified)
            return db;
    }
    std::shared_ptr<LocationDatabase> db = path.isEmpty()
                                               ? LocationDatabase::open_first(defaults, reason)
                                               : LocationDatabase::open(path, reason);
    entry.db = db;
    entry.modified = db ? QFileInfo(db->source().path).lastModified() : QDateTime();
    return db;
}

} // namespace

// What the run's thread and the look-up thread share, under the mutex, and the database,
// which only the look-up thread touches.
struct OwnerLookup::Shared {
    struct Job {
        quint64 generation = 0;
        QString path;
        QStringList defaults;
        QStringList addresses;
    };
    struct Answer {
        quint64 generation = 0;
        std::optional<OwnersSource> source;
        QString unavailable;
        QList<std::pair<QString, NetworkOwner>> owners;
    };

    QMutex mutex;
    QWaitCondition wake; // a job has come, or the end
    QWaitCondition idle; // every job is answered
    std::deque<Job> jobs;
    int working = 0;
    bool quit = false;
    std::vector<Answer> answers;

    // The look-up thread's own (shared with the other runs' under database_lock).
    std::shared_ptr<LocationDatabase> db;
    QString opened_for;        // the path, or the defaults, db was opened from
    QDateTime opened_modified; // its file's time then
    quint64 checked_in = 0;    // the latest generation that looked at the file's time
    quint64 failed_in = 0;     // the generation whose database could not be opened: not again

    ~Shared() {
        const QMutexLocker shared_database(&database_lock());
        db.reset();
    }

    Answer answer(const Job &job) {
        const QMutexLocker shared_database(&database_lock());
        Answer out;
        out.generation = job.generation;
        const QString wanted = job.path.isEmpty()
                                   ? job.defaults.join(QLatin1Char('\n')) + QLatin1Char('\n')
                                   : job.path;
        // The location package's timer replaces the file with a newer one: a trace after that
        // reads the new one.
        if (db && job.generation != checked_in) {
            checked_in = job.generation;
            if (QFileInfo(db->source().path).lastModified() != opened_modified)
                db.reset();
        }
        if ((!db || wanted != opened_for) && job.generation != failed_in) {
            QString reason;
            db.reset();
            db = database_for(wanted, job.path, job.defaults, &reason);
            opened_for = wanted;
            checked_in = job.generation;
            if (db)
                opened_modified = QFileInfo(db->source().path).lastModified();
            if (!db) {
                failed_in = job.generation;
                out.unavailable = job.path.isEmpty()
                                      ? reason
                                      : QStringLiteral("cannot read %1: %2").arg(job.path, reason);
            }
        }
        if (!db || wanted != opened_for)
            return out;
        out.source = db->source();
        out.owners.reserve(job.addresses.size());
        for (const QString &address : job.addresses)
            out.owners.append({address, db->lookup(address)});
        return out;
    }
};

OwnerLookup::OwnerLookup(QObject *parent) : QObject(parent), shared(std::make_shared<Shared>()) {}

OwnerLookup::~OwnerLookup() {
    if (!thread)
        return;
    {
        const QMutexLocker lock(&shared->mutex);
        shared->quit = true;
        shared->wake.wakeAll();
    }
    thread->wait();
}

void OwnerLookup::reset(const QString &database, const QStringList &paths) {
    ++generation;
    path = database;
    defaults = paths;
    to_send.clear();
    asked.clear();
    found.clear();
    about.reset();
    said_unavailable = false;
    if (!thread) {
        // Started with the first trace, so that a window that traces nothing has no thread and
        // no database mapped in.
        thread = QThread::create([s = shared, receiver = this] {
            for (;;) {
                Shared::Job job;
                {
                    QMutexLocker lock(&s->mutex);
                    while (s->jobs.empty() && !s->quit)
                        s->wake.wait(&s->mutex);
                    if (s->quit)
                        return;
                    job = std::move(s->jobs.front());
                    s->jobs.pop_front();
                    ++s->working;
                }
                Shared::Answer answer = s->answer(job);
                {
                    const QMutexLocker lock(&s->mutex);
                    s->answers.push_back(std::move(answer));
                    --s->working;
                    if (s->jobs.empty() && s->working == 0)
                        s->idle.wakeAll();
                }
                // The receiver outlives the thread: its destructor waits for it.
                QMetaObject::invokeMethod(receiver, "take_answers", Qt::QueuedConnection);
            }
        });
        thread->setParent(this);
        thread->start();
    }
    // Opened now, so that a trace without a database says so at its start.
    const QMutexLocker lock(&shared->mutex);
    shared->jobs.push_back({generation, path, defaults, {}});
    shared->wake.wakeAll();
}

void OwnerLookup::ask(const QString &address) {
    if (!thread || address.isEmpty() || asked.contains(address) ||
        address_class_of(address).isEmpty())
        return;
    asked.insert(address);
    to_send << address;
    if (!std::exchange(sending, true))
        QMetaObject::invokeMethod(this, "send", Qt::QueuedConnection);
}

void OwnerLookup::ask(const QStringList &addresses) {
    for (const QString &address : addresses)
        ask(address);
}

void OwnerLookup::send() {
    sending = false;
    if (to_send.isEmpty())
        return;
    const QMutexLocker lock(&shared->mutex);
    shared->jobs.push_back({generation, path, defaults, std::exchange(to_send, {})});
    shared->wake.wakeAll();
}

void OwnerLookup::settle() {
    if (!thread)
        return;
    send();
    {
        QMutexLocker lock(&shared->mutex);
        while (!shared->jobs.empty() || shared->working > 0)
            shared->idle.wait(&shared->mutex);
    }
    take_answers();
}

void OwnerLookup::take_answers() {
    std::vector<Shared::Answer> answers;
    {
        const QMutexLocker lock(&shared->mutex);
        answers.swap(shared->answers);
    }
    bool any = false;
    for (Shared::Answer &a : answers) {
        if (a.generation != generation)
            continue; // a trace before the latest reset
        if (a.source)
            about = a.source;
        if (!a.unavailable.isEmpty() && !std::exchange(said_unavailable, true))
            emit unavailable(a.unavailable);
        for (const auto &[address, owner] : a.owners) {
            found.insert(address, owner);
            any = true;
        }
    }
    if (any)
        emit owners_found();
}
