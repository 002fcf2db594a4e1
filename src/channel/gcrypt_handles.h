// Owners for libgcrypt's handles (internal to this module).
#pragma once

#include <gcrypt.h>

#include <memory>
#include <type_traits>

namespace zundel::gcrypt {

// The library's handle types are already pointers, so the alias strips one level for unique_ptr to
// put back. unique_ptr skips its deleter for a null handle, so an owner that was never filled
// releases nothing.
struct SexpRelease {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpRelease>;

struct ContextRelease {
    void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
using Context = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, ContextRelease>;

struct MpiRelease {
    void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiRelease>;

// Releasing a point also frees the coordinates inside it.
struct PointRelease {
    void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointRelease>;

}  // namespace zundel::gcrypt
