// mmdlongLength, mmdlongInit: set-up of the long lists of the minimum degree ordering (see
// mmdlong.h).
#include "mmdlong.h"

#include "ordering.h"

namespace {

// Lists shorter than this never enter long mode, nor lists shorter than
// kAverageFactor times the average list length.
constexpr int kLongMin = 128;
constexpr int kAverageFactor = 8;

using ldlord::longLength;

// Threshold and number of the long lists that fit in budget ints (the
// reach bits, the header, K * n positions, at most K * K pairs and the
// logs; need: the ints they take).  The threshold doubles until they fit.
int chooseLong(int n, const int* adjptr, std::int64_t budget, std::int64_t& tau,
               std::int64_t& need) {
    if (n <= 0) return 0;
    const std::int64_t total = adjptr[n + 1] - 1;
    tau = total / n * kAverageFactor;
    if (tau < kLongMin) tau = kLongMin;
    for (; tau <= n; tau *= 2) {
        std::int64_t c = 0, slots = 0;
        for (int v = 1; v <= n; ++v) {
            const int len = adjptr[v + 1] - adjptr[v];
            if (len >= tau) {
                ++c;
                slots += len;
            }
        }
        if (c == 0) return 0;
        if (longLength(n, c, slots) <= budget) {
            need = longLength(n, c, slots);
            return static_cast<int>(c);
        }
    }
    return 0;
}

}  // namespace

int mmdlongLength(const int* n_, const int* adjptr_, std::int64_t budget) {
    std::int64_t tau = 0, need = 0;
    const int K = chooseLong(*n_, adjptr_ - 1, budget, tau, need);
    return K > 0 ? static_cast<int>(need) : 0;
}

void mmdlongInit(const int* n_, const int* adjptr_, int* adjind_, int lworklen, int* lwork) {
    const int n = *n_;
    if (!lwork || lworklen < 8) return;
    lwork[0] = 0;
    const int* const adjptr = adjptr_ - 1;  // 1-based
    int* const adj = adjind_ - 1;
    std::int64_t tau = 0, need = 0;
    const int K = chooseLong(n, adjptr, lworklen, tau, need);
    if (K == 0) return;
    lwork[0] = K;
    lwork[1] = (K + 63) / 64;
    ldlord::LongView L = ldlord::longView(n, lwork);
    for (int v = 0; v < n; ++v) L.lng[v] = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(n) * L.W; ++i) L.reach[i] = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(n) * K; ++i) L.pos[i] = 0;
    int k = 0;
    for (int v = 1; v <= n; ++v) {
        if (adjptr[v + 1] - adjptr[v] < tau) continue;
        L.lng[v - 1] = k + 1;
        int* const hk = L.h(k);
        hk[ldlord::kOwner] = v;
        hk[ldlord::kLogCount] = 0;
        hk[ldlord::kLive] = adjptr[v + 1] - adjptr[v];
        hk[ldlord::kNext] = -1;
        hk[ldlord::kDeg] = adjptr[v + 1] - adjptr[v];
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        for (int i = adjptr[v]; i < adjptr[v + 1]; ++i) {
            L.at(k, adj[i]) = i;
            L.r(adj[i])[k / 64] |= bit;
        }
        ++k;
    }
    // Logs: twice the storage and a few more slots each.
    std::int64_t logAt = 0;
    for (k = 0; k < K; ++k) {
        int* const hk = L.h(k);
        const int v = hk[ldlord::kOwner];
        hk[ldlord::kLogBegin] = static_cast<int>(logAt);
        hk[ldlord::kLogCap] = 2 * (adjptr[v + 1] - adjptr[v]) + 16;
        logAt += hk[ldlord::kLogCap];
    }
    // Runs of the ordinary lists: the longest stretch of long nodes, or all
    // of them kept apart when they are spread over an increasing list.
    for (int v = 1; v <= n; ++v) {
        L.runOff(v) = -1;
        L.runLen(v) = 0;
        if (L.lng[v - 1] != 0) continue;
        int best = 0, bestAt = 0, all = 0;
        bool increasing = true;
        for (int i = adjptr[v]; i < adjptr[v + 1];) {
            if (i > adjptr[v] && adj[i] <= adj[i - 1]) increasing = false;
            if (L.lng[adj[i] - 1] == 0) {
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < adjptr[v + 1] && L.lng[adj[j] - 1] != 0) {
                if (adj[j] <= adj[j - 1]) increasing = false;
                ++j;
            }
            all += j - i;
            if (j - i > best) {
                best = j - i;
                bestAt = i;
            }
            i = j;
        }
        if (all >= ldlord::kRunApartMin && best < all && increasing) {
            L.runOff(v) = ldlord::partitionRunApart(adj, adjptr[v], adjptr[v + 1], L.lng);
            L.runLen(v) = -all;
        } else if (best >= ldlord::kRunMin) {
            L.runOff(v) = bestAt - adjptr[v];
            L.runLen(v) = best;
        }
    }
    // Long neighbours of each long node.
    int used = 0;
    for (k = 0; k < K; ++k) {
        int* const hk = L.h(k);
        const int v = hk[ldlord::kOwner];
        hk[ldlord::kPairBegin] = used;
        for (int i = adjptr[v]; i < adjptr[v + 1]; ++i)
            if (L.lng[adj[i] - 1] != 0) L.pair[used++] = adj[i];
        hk[ldlord::kPairCount] = used - hk[ldlord::kPairBegin];
    }
}
