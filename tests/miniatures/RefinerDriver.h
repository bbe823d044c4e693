#pragma once
// quillbrook-renderd driven as the thumbnail service drives it, one page at a time: for the
// refiner's tests and its benchmark.
#include "miniatures/service/RenderWorker.h"
#include "miniatures/service/ThumbnailService.h"
#include "tests/support/Waiting.h"
#include <memory>
#include <optional>

namespace qbtest {

class RefinerDriver {
public:
    // Starts the helper for the pages of `folder` (and below) and waits until it is ready to draw.
    bool start(const QString& folder)
    {
        m_worker = std::make_unique<qb::RenderWorker>(qb::ThumbnailService::defaultRefinerProgram(),
                                                      QStringList{QStringLiteral("--folder"), folder});
        QObject::connect(m_worker.get(), &qb::RenderWorker::ready, [this] { m_ready = true; });
        QObject::connect(m_worker.get(), &qb::RenderWorker::replied, [this](const qb::RenderReply& r) { m_reply = r; });
        QObject::connect(m_worker.get(), &qb::RenderWorker::ended, [this](qb::RenderWorker::End, quint64) { m_ended = true; });
        return m_worker->start(60000) && waitUntil([&] { return m_ready || m_ended; }, 60000) && m_ready;
    }
    // The helper's answer for `page` at `size`; nullopt when it gave none.
    std::optional<qb::RenderReply> render(const QString& page, QSize size)
    {
        qb::RenderRequest request;
        request.id = ++m_id;
        request.path = page;
        request.size = request.renderSize = size;
        m_reply.reset();
        if (!m_worker->send(request, 30000) || !waitUntil([&] { return m_reply || m_ended; }, 40000))
            return std::nullopt;
        return m_reply;
    }
    // The refined picture of `page` at 640 x 853; null when it was not refined.
    QImage draw(const QString& page)
    {
        const auto reply = render(page, QSize(640, 853));
        return reply && !reply->failed ? reply->image : QImage();
    }
    qint64 pid() const { return m_worker ? m_worker->pid() : 0; }
    // Closes its input: an idle helper quits by itself.
    void stop()
    {
        if (m_worker)
            m_worker.release()->abandon();
    }
    ~RefinerDriver() { stop(); }

private:
    std::unique_ptr<qb::RenderWorker> m_worker;
    bool m_ready = false, m_ended = false;
    std::optional<qb::RenderReply> m_reply;
    quint64 m_id = 0;
};

} // namespace qbtest
