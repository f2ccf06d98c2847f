#pragma once

// A flood of fills from one client that a wait must see through: six rounds
// of 400 fills of `area`, each round's last in a grey of its own. That is
// far more than the X server handles for one client before it turns to the
// others, so a wait that only flushes lets another client read an older
// colour. `before`, where given, runs before each round's fills; after
// them `wait` runs, and `seen` (a read through another connection) must
// then give that round's grey. Returns what went wrong.

#include <QStringList>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

inline QStringList RoundsSeenLate(xcb_connection_t* connection, xcb_drawable_t drawable, const xcb_rectangle_t& area,
                                  const std::function<void()>& wait, const std::function<uint32_t()>& seen,
                                  const std::function<void()>& before = {})
{
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, drawable, 0, nullptr);
    QStringList wrong;
    for (uint32_t round = 1; round <= 6; ++round) {
        if (before)
            before();
        for (uint32_t fill = 0; fill < 400; ++fill) {
            const uint32_t colour = fill == 399 ? 0x010101 * round : 0xff00ff;
            xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(connection, drawable, gc, 1, &area);
        }
        wait();
        if (const uint32_t colour = seen(); colour != 0x010101 * round)
            wrong << QStringLiteral("round %1 saw %2").arg(round).arg(colour, 6, 16, QLatin1Char('0'));
    }
    xcb_free_gc(connection, gc);
    return wrong;
}
