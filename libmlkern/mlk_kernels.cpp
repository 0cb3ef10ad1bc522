// Kernel lookup by name and the runner of prepared launches.
#include "mlk_internal.h"

#include <cstdio>

namespace mlk {

// Turns host doubles into the bytes of an array in the device's precision: an exact copy for
// 8-byte values, rounding to float otherwise. A count of 0 gives an empty vector, which OpenCL
// would refuse as a buffer size, so create_fp_buffer_from pads it.
std::vector<unsigned char> to_device(const MLKContext_s *ctx, const double *values, size_t count)
{
    std::vector<unsigned char> out(count * ctx->fp_size);
    if (ctx->fp_size == 8) {
        // memcpy must not be given null pointers even for zero bytes, and an empty vector may
        // return one.
        if (count)
            memcpy(out.data(), values, count * 8);
    } else {
        float *f = reinterpret_cast<float *>(out.data());
        for (size_t i = 0; i < count; i++)
            f[i] = (float)values[i];
    }
    return out;
}

// Returns null on failure. status is written only then and is left alone on success, so the caller
// has to initialize it before reading it.
cl_mem create_buffer(MLKContext_s *ctx, cl_mem_flags flags, size_t bytes, const void *host, int *status)
{
    cl_int err = CL_SUCCESS;
    // The OpenCL call takes a non-const host pointer, hence the cast.
    cl_mem m = clCreateBuffer(ctx->context, flags, bytes, const_cast<void *>(host), &err);
    if (err != CL_SUCCESS) {
        if (status)
            *status = err;
        return nullptr;
    }
    return m;
}

// Creates a device array filled with zeros. A count of 0 still allocates one element, because
// OpenCL rejects buffers of size zero.
cl_mem create_fp_buffer(MLKContext_s *ctx, size_t count, int *status)
{
    const size_t n = count ? count : 1;
    cl_mem buffer = create_buffer(ctx, CL_MEM_READ_WRITE, n * ctx->fp_size, nullptr, status);
    if (buffer) {
        int st = mlk_initialize_fp_buffer(ctx, buffer, n, 0.0);
        if (st) {
            // If the fill fails the buffer is released here, since the caller gets null and could
            // not release it.
            clReleaseMemObject(buffer);
            if (status)
                *status = st;
            return nullptr;
        }
    }
    return buffer;
}

cl_mem create_fp_buffer_from(MLKContext_s *ctx, const double *values, size_t count, int *status)
{
    // Doubles go to the device as they are, without a copy on the way.
    if (ctx->fp_size == 8 && count > 0 && values)
        return create_buffer(ctx, (cl_mem_flags)ctx->mem_flags, count * sizeof(double), values, status);
    // This vector ends with the function, so on this path mem_flags has to make OpenCL copy the
    // data while the buffer is being created.
    std::vector<unsigned char> bytes = to_device(ctx, values, count);
    if (bytes.empty())
        bytes.resize(ctx->fp_size, 0);
    return create_buffer(ctx, (cl_mem_flags)ctx->mem_flags, bytes.size(), bytes.data(), status);
}

// For a count of 0 a single zero is uploaded and values is not read, so it may be null. The data
// is copied, so the array may go once the call returns.
cl_mem create_int_buffer_from(MLKContext_s *ctx, const int *values, size_t count, int *status)
{
    int zero = 0;
    return create_buffer(ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, (count ? count : 1) * sizeof(int),
                         count ? values : &zero, status);
}

// The read blocks, so out is complete when 0 is returned. An empty read returns early without a
// call to OpenCL; otherwise the OpenCL error code is passed on unchanged.
int read_int_buffer(MLKContext_s *ctx, cl_mem buffer, size_t count, int *out)
{
    if (count == 0)
        return 0;
    return clEnqueueReadBuffer(ctx->queue, buffer, CL_TRUE, 0, count * sizeof(int), out, 0, nullptr, nullptr);
}

int run_one(MLKContext_s *ctx, MLKKernelRun_s *run) { return mlk_run_kernels(ctx, run, 1); }

// A null model matches no name, so the tests built on this one are false for it.
bool model_is(const char *model, const char *name) { return model && strcmp(model, name) == 0; }

// The models for which mlk_log_likelihood_ctx_init prepares no launches and returns null.
bool is_linear_family(const char *model)
{
    return model_is(model, "linear") || model_is(model, "log_linear") || model_is(model, "binary_linear") ||
           model_is(model, "weighted_linear") || model_is(model, "weighted_log_linear");
}

} // namespace mlk

namespace {

// Builds a kernel name from a format with a single %s and looks it up. A name that does not fit is
// rejected, because its truncated form could match a different kernel.
cl_kernel find_formatted(MLKContext_s *ctx, const char *format, const char *model)
{
    char name[128];
    int n = snprintf(name, sizeof name, format, model);
    if (n < 0 || n >= (int)sizeof name)
        return nullptr;
    return mlk_find_kernel(ctx, name);
}

bool is_multinomial(const char *model) { return mlk::model_is(model, "multinomial_logit"); }

} // namespace

namespace mlk {
// Each thread has its own instance, so a check set on one thread does not show on another.
thread_local CancelCheck current_cancel_check;
}

extern "C" {

// Searches the context's kernels by function name and returns null if none matches. The handle is
// the context's own, with no reference added, so callers must not release it on their own account.
// Launches of one kernel share its argument state, which is why the runner sets all arguments
// every time.
cl_kernel mlk_find_kernel(MLKContext_s *ctx, const char *name)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        if (!ctx || !name)
            return nullptr;
        for (uint32_t i = 0; i < ctx->kernel_count; i++) {
            char kname[128];
            size_t size = 0;
            if (clGetKernelInfo(ctx->kernels[i], CL_KERNEL_FUNCTION_NAME, sizeof kname, kname, &size) != CL_SUCCESS)
                continue; // a name that does not fit is passed over
            if (strcmp(kname, name) == 0)
                return ctx->kernels[i];
        }
        return nullptr;
    });
}

// For the model "logit" this looks up "mlk_prefix_logit". The lookups below insert the model name
// in the same way.
cl_kernel mlk_find_prefix_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return find_formatted(ctx, "mlk_prefix_%s", model);
    });
}

cl_kernel mlk_find_predict_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return find_formatted(ctx, "mlk_predict_%s", model);
    });
}

cl_kernel mlk_find_log_likelihood_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return find_formatted(ctx, "mlk_log_likelihood_%s", model);
    });
}

// Unlike the prefix and predict lookups, this one has no fallback and returns null if the model
// has no such kernel; mlk_log_likelihood_ctx_init falls back to the plain kernel itself.
cl_kernel mlk_find_log_likelihood_fe_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return find_formatted(ctx, "mlk_log_likelihood_%s_fe", model);
    });
}

// Falls back to the plain prefix kernel, so a non-null result does not show that the model has a
// fixed-effects version.
cl_kernel mlk_find_prefix_fe_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        cl_kernel k = find_formatted(ctx, "mlk_prefix_%s_fe", model);
        return k ? k : mlk_find_prefix_kernel(ctx, model);
    });
}

cl_kernel mlk_find_predict_fe_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        cl_kernel k = find_formatted(ctx, "mlk_predict_%s_fe", model);
        return k ? k : mlk_find_predict_kernel(ctx, model);
    });
}

// Only the multinomial logit has a kernel of its own here; all other model names, known or not,
// get the general one. The Hessian, robust and first cluster lookups choose in the same way.
cl_kernel mlk_find_jacobian_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return mlk_find_kernel(ctx, is_multinomial(model) ? "mlk_compute_jacobian_multinomial_logit"
                                                          : "mlk_compute_jacobian");
    });
}

cl_kernel mlk_find_hessian_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return mlk_find_kernel(ctx, is_multinomial(model) ? "mlk_compute_hessian_multinomial_logit"
                                                          : "mlk_compute_hessian");
    });
}

cl_kernel mlk_find_robust_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return mlk_find_kernel(ctx, is_multinomial(model) ? "mlk_compute_opg_robust_multinomial_logit"
                                                          : "mlk_compute_opg_robust");
    });
}

cl_kernel mlk_find_cluster_pass1_kernel(MLKContext_s *ctx, const char *model)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return mlk_find_kernel(ctx, is_multinomial(model) ? "mlk_compute_opg_cluster_pass1_multinomial_logit"
                                                          : "mlk_compute_opg_cluster_pass1");
    });
}

// The second cluster pass takes no model, as one kernel serves them all.
cl_kernel mlk_find_cluster_pass2_kernel(MLKContext_s *ctx)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return mlk_find_kernel(ctx, "mlk_compute_opg_cluster_pass2");
    });
}

cl_kernel mlk_find_jacobian_fe_kernel(MLKContext_s *ctx)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return mlk_find_kernel(ctx, "mlk_compute_fixed_effects_jacobian");
    });
}

cl_kernel mlk_find_hessian_fe_kernel(MLKContext_s *ctx)
{
    return mlk::guard_pointer(nullptr, [&]() -> cl_kernel {
        return mlk_find_kernel(ctx, "mlk_compute_fixed_effects_hessian");
    });
}

// Sets only the count back to 0. Old slots keep their contents until the setters, which clear a
// slot before filling it, reach them again.
size_t mlk_reset_kernel_args(MLKKernelRun_s *run)
{
    return mlk::guard_status<size_t>(nullptr, [&]() -> size_t {
        run->arg_count = 0;
        return 0;
    });
}

// Arguments past the 32 slots are counted but not stored, so that the
// runner's count check reports the mismatch instead of overrunning the array.
static MLKKernelArg_s *next_arg(MLKKernelRun_s *run)
{
    // The count goes up even when there is no slot to give, so it can exceed the array size. The
    // runner compares it with the kernel's own count before it reads any slot.
    MLKKernelArg_s *slot = run->arg_count < MLK_MAX_KERNEL_ARGS ? &run->args[run->arg_count] : nullptr;
    run->arg_count++;
    return slot;
}

// Appends a buffer argument and returns the number of arguments so far, this one included. The
// kind tells the runner which value to pass: 0 for a buffer, 1 for an int, 2 for a floating-point
// number.
size_t mlk_set_kernel_arg_mem(MLKKernelRun_s *run, cl_mem buffer)
{
    return mlk::guard_status<size_t>(nullptr, [&]() -> size_t {
        if (MLKKernelArg_s *a = next_arg(run)) {
            memset(a, 0, sizeof *a);
            a->size = sizeof(cl_mem);
            a->value.mem = buffer;
            a->kind = 0;
        }
        return run->arg_count;
    });
}

size_t mlk_set_kernel_arg_int(MLKKernelRun_s *run, int value)
{
    return mlk::guard_status<size_t>(nullptr, [&]() -> size_t {
        if (MLKKernelArg_s *a = next_arg(run)) {
            memset(a, 0, sizeof *a);
            a->size = sizeof(cl_int);
            a->value.i = value;
            a->kind = 1;
        }
        return run->arg_count;
    });
}

// The value is stored as a double whatever the device's precision. The runner has the context and
// narrows it to float when fp_size is 4, so the size recorded here is not what it passes on.
size_t mlk_set_kernel_arg_double(MLKKernelRun_s *run, double value)
{
    return mlk::guard_status<size_t>(nullptr, [&]() -> size_t {
        if (MLKKernelArg_s *a = next_arg(run)) {
            memset(a, 0, sizeof *a);
            a->size = sizeof(cl_double);
            a->value.d = value;
            a->kind = 2;
        }
        return run->arg_count;
    });
}

// Sets the global size only; the runner leaves the work-group size to OpenCL. Unused dimensions
// are set to 1, so their product is still the number of work items.
void mlk_set_kernel_dim1(MLKKernelRun_s *run, size_t size)
{
    run->work_dim = 1;
    run->global_size[0] = size;
    run->global_size[1] = 1;
    run->global_size[2] = 1;
}

void mlk_set_kernel_dim2(MLKKernelRun_s *run, size_t size1, size_t size2)
{
    run->work_dim = 2;
    run->global_size[0] = size1;
    run->global_size[1] = size2;
    run->global_size[2] = 1;
}

void mlk_set_kernel_dim3(MLKKernelRun_s *run, size_t size1, size_t size2, size_t size3)
{
    run->work_dim = 3;
    run->global_size[0] = size1;
    run->global_size[1] = size2;
    run->global_size[2] = size3;
}

// Launches the prepared runs in order and returns at the first failure, while launches already
// queued stay queued. It does not wait for the kernels to finish; a later blocking read does that.
int mlk_run_kernels(MLKContext_s *ctx, MLKKernelRun_s *runs, long count)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        // Cancellation is checked once per call, not between launches, and an empty list returns 0
        // even when a cancellation is pending.
        if (count > 0 && mlk::cancel_requested())
            return (int)MLK_STATUS_CANCELLED;
        for (long i = 0; i < count; i++) {
            MLKKernelRun_s *run = &runs[i];
            if (!run->kernel)
                return MLK_STATUS_MISSING_KERNEL;
            // The array is zeroed and one byte is held back, so the messages below print a
            // terminated string even if the query fails.
            char name[1024] = {0};
            clGetKernelInfo(run->kernel, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr);
            cl_uint expected = 0;
            cl_int err = clGetKernelInfo(run->kernel, CL_KERNEL_NUM_ARGS, sizeof expected, &expected, nullptr);
            if (err != CL_SUCCESS)
                return err;
            // This comes before any slot is read and before pre_run, so the argument list has to
            // be complete by then.
            if (expected != run->arg_count) {
                printf("Wrong number of arguments for kernel `%s` (expected %u, got %lu)\n", name, expected,
                       (unsigned long)run->arg_count);
                fflush(stdout);
                return MLK_STATUS_ARGUMENT_COUNT;
            }
            // pre_run comes before the arguments are set, so values it changes in the run take
            // effect in this launch.
            if (run->pre_run) {
                int st = run->pre_run(ctx, run->pre_run_data);
                if (st)
                    return st;
            }
            for (size_t a = 0; a < run->arg_count; a++) {
                const MLKKernelArg_s &arg = run->args[a];
                if (arg.kind == 0) {
                    // A null buffer is passed as a null pointer, which OpenCL hands to the kernel
                    // as a null global pointer.
                    err = clSetKernelArg(run->kernel, (cl_uint)a, sizeof(cl_mem), arg.value.mem ? &arg.value.mem : nullptr);
                } else if (arg.kind == 1) {
                    err = clSetKernelArg(run->kernel, (cl_uint)a, sizeof(cl_int), &arg.value.i);
                } else if (ctx->fp_size == 4) {
                    // A kernel compiled for single precision expects four bytes here; passing the
                    // double would be refused for its size.
                    cl_float f = (cl_float)arg.value.d;
                    err = clSetKernelArg(run->kernel, (cl_uint)a, sizeof f, &f);
                } else {
                    err = clSetKernelArg(run->kernel, (cl_uint)a, sizeof(cl_double), &arg.value.d);
                }
                if (err != CL_SUCCESS) {
                    printf("Error setting arg #%d/%lu for kernel `%s`: %d\n", (int)a + 1, (unsigned long)run->arg_count,
                           name, err);
                    fflush(stdout);
                    return err;
                }
            }
            // An empty range has nothing to compute (OpenCL 1.2 refuses it).
            bool empty = false;
            // Only the dimensions in use are examined: a two-dimensional range of 16 x 0 is empty
            // and is not launched.
            for (cl_uint d = 0; d < run->work_dim; d++)
                empty = empty || run->global_size[d] == 0;
            if (!empty) {
                err = clEnqueueNDRangeKernel(ctx->queue, run->kernel, run->work_dim, nullptr, run->global_size, nullptr,
                                             0, nullptr, nullptr);
                if (err != CL_SUCCESS)
                    return err;
            }
            // post_run is called for an empty range too. The kernel has only been queued at this
            // point, so a callback that needs its results has to wait for them or read with
            // blocking.
            if (run->post_run) {
                int st = run->post_run(ctx, run->post_run_data);
                if (st)
                    return st;
            }
        }
        return 0;
    });
}

} // extern "C"
