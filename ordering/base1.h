// base1.h: one-based view of a plain C array, for kernels written with
// 1-based indices.  A(i) is element [i-1]; with assertions enabled (builds
// without NDEBUG) and a known length, every index is checked against 1..len.
#ifndef LDLBOX_ORDERING_BASE1_H
#define LDLBOX_ORDERING_BASE1_H

#include <cassert>

namespace ldlord {

template <class T>
class Base1 {
public:
    explicit Base1(T* p, long len = -1) : p_(p), len_(len) {}
    T& operator()(long i) const {
        assert(i >= 1 && (len_ < 0 || i <= len_));
        return p_[i - 1];
    }

private:
    T* p_;
    long len_;  // -1: unknown
};

}  // namespace ldlord

#endif
