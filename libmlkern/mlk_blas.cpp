// OpenBLAS and LAPACKE are opened at the first call into them instead of
// with the library: loaded at start-up, OpenBLAS starts a worker thread per
// core, and each spins in sched_yield for about a tenth of a second before it
// sleeps, in every program that links us, although the fits run it on one
// thread. The functions the library calls are defined here (hidden, so only
// the library's own calls reach them) and forward to the opened libraries.
#include <cblas.h>
#include <lapacke.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Set before OpenBLAS is opened, which reads it once: it then starts no
// worker threads. A value the user set is kept.
__attribute__((constructor)) void one_blas_thread()
{
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
}

struct Libraries {
    void *blas = nullptr;
    void *lapacke = nullptr;
};

const Libraries &libraries()
{
    static Libraries opened;
    static std::once_flag once;
    std::call_once(once, [] {
        opened.blas = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!opened.blas) {
            std::fprintf(stderr, "libmlkern: %s\n", dlerror());
            std::abort();
        }
        opened.lapacke = dlopen("liblapacke.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!opened.lapacke) {
            std::fprintf(stderr, "libmlkern: %s\n", dlerror());
            std::abort();
        }
    });
    return opened;
}

template <class Function>
Function resolve(void *library, const char *name)
{
    void *symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "libmlkern: %s\n", dlerror());
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

#define MLK_BLAS(name) static const auto f = resolve<decltype(&name)>(libraries().blas, #name)
#define MLK_LAPACKE(name) static const auto f = resolve<decltype(&name)>(libraries().lapacke, #name)

} // namespace

extern "C" {

void openblas_set_num_threads(int threads)
{
    MLK_BLAS(openblas_set_num_threads);
    f(threads);
}

void cblas_dgemm(OPENBLAS_CONST enum CBLAS_ORDER order, OPENBLAS_CONST enum CBLAS_TRANSPOSE a_trans,
                 OPENBLAS_CONST enum CBLAS_TRANSPOSE b_trans, OPENBLAS_CONST blasint m, OPENBLAS_CONST blasint n,
                 OPENBLAS_CONST blasint k, OPENBLAS_CONST double alpha, OPENBLAS_CONST double *a,
                 OPENBLAS_CONST blasint lda, OPENBLAS_CONST double *b, OPENBLAS_CONST blasint ldb,
                 OPENBLAS_CONST double beta, double *c, OPENBLAS_CONST blasint ldc)
{
    MLK_BLAS(cblas_dgemm);
    f(order, a_trans, b_trans, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void cblas_dsymm(OPENBLAS_CONST enum CBLAS_ORDER order, OPENBLAS_CONST enum CBLAS_SIDE side,
                 OPENBLAS_CONST enum CBLAS_UPLO uplo, OPENBLAS_CONST blasint m, OPENBLAS_CONST blasint n,
                 OPENBLAS_CONST double alpha, OPENBLAS_CONST double *a, OPENBLAS_CONST blasint lda,
                 OPENBLAS_CONST double *b, OPENBLAS_CONST blasint ldb, OPENBLAS_CONST double beta, double *c,
                 OPENBLAS_CONST blasint ldc)
{
    MLK_BLAS(cblas_dsymm);
    f(order, side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc);
}

void cblas_dgemv(OPENBLAS_CONST enum CBLAS_ORDER order, OPENBLAS_CONST enum CBLAS_TRANSPOSE trans,
                 OPENBLAS_CONST blasint m, OPENBLAS_CONST blasint n, OPENBLAS_CONST double alpha,
                 OPENBLAS_CONST double *a, OPENBLAS_CONST blasint lda, OPENBLAS_CONST double *x,
                 OPENBLAS_CONST blasint incx, OPENBLAS_CONST double beta, double *y, OPENBLAS_CONST blasint incy)
{
    MLK_BLAS(cblas_dgemv);
    f(order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

void cblas_dsymv(OPENBLAS_CONST enum CBLAS_ORDER order, OPENBLAS_CONST enum CBLAS_UPLO uplo,
                 OPENBLAS_CONST blasint n, OPENBLAS_CONST double alpha, OPENBLAS_CONST double *a,
                 OPENBLAS_CONST blasint lda, OPENBLAS_CONST double *x, OPENBLAS_CONST blasint incx,
                 OPENBLAS_CONST double beta, double *y, OPENBLAS_CONST blasint incy)
{
    MLK_BLAS(cblas_dsymv);
    f(order, uplo, n, alpha, a, lda, x, incx, beta, y, incy);
}

double cblas_ddot(OPENBLAS_CONST blasint n, OPENBLAS_CONST double *x, OPENBLAS_CONST blasint incx,
                  OPENBLAS_CONST double *y, OPENBLAS_CONST blasint incy)
{
    MLK_BLAS(cblas_ddot);
    return f(n, x, incx, y, incy);
}

double cblas_dnrm2(OPENBLAS_CONST blasint n, OPENBLAS_CONST double *x, OPENBLAS_CONST blasint incx)
{
    MLK_BLAS(cblas_dnrm2);
    return f(n, x, incx);
}

lapack_int LAPACKE_dgetrf_work(int layout, lapack_int m, lapack_int n, double *a, lapack_int lda, lapack_int *ipiv)
{
    MLK_LAPACKE(LAPACKE_dgetrf_work);
    return f(layout, m, n, a, lda, ipiv);
}

lapack_int LAPACKE_dgetri_work(int layout, lapack_int n, double *a, lapack_int lda, const lapack_int *ipiv,
                               double *work, lapack_int lwork)
{
    MLK_LAPACKE(LAPACKE_dgetri_work);
    return f(layout, n, a, lda, ipiv, work, lwork);
}

lapack_int LAPACKE_dsyev(int layout, char jobz, char uplo, lapack_int n, double *a, lapack_int lda, double *w)
{
    MLK_LAPACKE(LAPACKE_dsyev);
    return f(layout, jobz, uplo, n, a, lda, w);
}

lapack_int LAPACKE_dgeqrf(int layout, lapack_int m, lapack_int n, double *a, lapack_int lda, double *tau)
{
    MLK_LAPACKE(LAPACKE_dgeqrf);
    return f(layout, m, n, a, lda, tau);
}

lapack_int LAPACKE_dgeqp3(int layout, lapack_int m, lapack_int n, double *a, lapack_int lda, lapack_int *jpvt,
                          double *tau)
{
    MLK_LAPACKE(LAPACKE_dgeqp3);
    return f(layout, m, n, a, lda, jpvt, tau);
}

lapack_int LAPACKE_dtrtrs(int layout, char uplo, char trans, char diag, lapack_int n, lapack_int nrhs,
                          const double *a, lapack_int lda, double *b, lapack_int ldb)
{
    MLK_LAPACKE(LAPACKE_dtrtrs);
    return f(layout, uplo, trans, diag, n, nrhs, a, lda, b, ldb);
}

lapack_int LAPACKE_dpotri(int layout, char uplo, lapack_int n, double *a, lapack_int lda)
{
    MLK_LAPACKE(LAPACKE_dpotri);
    return f(layout, uplo, n, a, lda);
}

} // extern "C"
