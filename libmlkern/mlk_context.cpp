// The OpenCL context of the library and the loading of kernel code files.
#include "mlk_internal.h"

#include <dirent.h>
#include <unistd.h>

#include <cblas.h>

#include <cstdio>

namespace {

struct CodeFile {
    char stem[256];
    uint32_t family;
};

const CodeFile files[17] = {
    {"mlk_binary_choice", MLK_FAMILY_BINARY_CHOICE},
    {"mlk_compute", MLK_FAMILY_COMPUTE},
    {"mlk_compute_fe", MLK_FAMILY_COMPUTE},
    {"mlk_compute_fitted", MLK_FAMILY_COMPUTE},
    {"mlk_compute_gmm", MLK_FAMILY_GMM},
    {"mlk_compute_ll", MLK_FAMILY_COMPUTE},
    {"mlk_compute_matrix", MLK_FAMILY_COMPUTE},
    {"mlk_count", MLK_FAMILY_COUNT},
    {"mlk_cox", MLK_FAMILY_COX},
    {"mlk_cox_matrix", MLK_FAMILY_COX},
    {"mlk_linear", MLK_FAMILY_LINEAR},
    {"mlk_multinomial_logit", MLK_FAMILY_MULTINOMIAL_LOGIT},
    {"mlk_multinomial_logit_matrix", MLK_FAMILY_MULTINOMIAL_LOGIT},
    {"mlk_negbin2", MLK_FAMILY_NEGATIVE_BINOMIAL},
    {"mlk_negbin2_matrix", MLK_FAMILY_NEGATIVE_BINOMIAL},
    {"mlk_ordered_choice", MLK_FAMILY_ORDERED_CHOICE},
    {"mlk_ordered_choice_matrix", MLK_FAMILY_ORDERED_CHOICE},
};

constexpr size_t kPoolBytes = 1048576;
constexpr int kMaxFiles = 255;
const char kDoubleLine[] = "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n";
const char kSingleLine[] = "#undef cl_khr_fp64\n";

bool platform_is_pocl(cl_platform_id platform)
{
    char name[256] = {0};
    char vendor[256] = {0};
    clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name - 1, name, nullptr);
    clGetPlatformInfo(platform, CL_PLATFORM_VENDOR, sizeof vendor - 1, vendor, nullptr);
    return strstr(name, "Portable Computing Language") || strstr(vendor, "pocl") || strstr(name, "pocl");
}

// The platform to use: PoCL when it is among several, else the first one.
int choose_platform(cl_platform_id *out)
{
    cl_uint count = 0;
    cl_int err = clGetPlatformIDs(0, nullptr, &count);
    if (err != CL_SUCCESS)
        return err;
    if (count == 0)
        return CL_DEVICE_NOT_FOUND;
    std::vector<cl_platform_id> platforms(count);
    err = clGetPlatformIDs(count, platforms.data(), nullptr);
    if (err != CL_SUCCESS)
        return err;
    *out = platforms[0];
    for (cl_platform_id p : platforms)
        if (platform_is_pocl(p)) {
            *out = p;
            break;
        }
    return CL_SUCCESS;
}

} // namespace

extern "C" {

MLKContext_s *mlk_context_init(cl_device_type device_type, int want_double, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKContext_s * {
        // The host-side algebra of the fits is on matrices of a few hundred
        // rows at most: on one thread. OpenBLAS's own workers would gain
        // nothing there and spin in sched_yield after every call, taking the
        // cores that the device's workers run the kernels on.
        openblas_set_num_threads(1);
        cl_platform_id platform = nullptr;
        int err = choose_platform(&platform);
        if (err != CL_SUCCESS) {
            if (status)
                *status = err;
            return nullptr;
        }
        cl_device_id device = nullptr;
        err = clGetDeviceIDs(platform, device_type, 1, &device, nullptr);
        if (err != CL_SUCCESS) {
            if (status)
                *status = err;
            return nullptr;
        }
        char extensions[4096] = {0};
        clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, sizeof extensions - 1, extensions, nullptr);
        bool has_fp64 = strstr(extensions, "cl_khr_fp64") != nullptr;

        cl_int cerr = CL_SUCCESS;
        cl_context_properties props[] = {CL_CONTEXT_PLATFORM, (cl_context_properties)platform, 0};
        cl_context context = clCreateContext(props, 1, &device, nullptr, nullptr, &cerr);
        if (cerr != CL_SUCCESS) {
            if (status)
                *status = cerr;
            return nullptr;
        }
        cl_command_queue queue = clCreateCommandQueue(context, device, 0, &cerr);
        if (cerr != CL_SUCCESS) {
            clReleaseContext(context);
            if (status)
                *status = cerr;
            return nullptr;
        }
        auto *ctx = static_cast<MLKContext_s *>(calloc(1, sizeof(MLKContext_s)));
        if (!ctx) {
            clReleaseCommandQueue(queue);
            clReleaseContext(context);
            if (status)
                *status = MLK_STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
        ctx->context = context;
        ctx->queue = queue;
        ctx->device = device;
        ctx->fp_size = (want_double && has_fp64) ? 8 : 4;
        ctx->block_bytes = 16 * ctx->fp_size;
        ctx->mem_flags = CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR;
        return ctx;
    });
}

void mlk_release_kernels(MLKContext_s *ctx)
{
    if (!ctx)
        return;
    for (uint32_t i = 0; i < ctx->kernel_count; i++)
        if (ctx->kernels[i])
            clReleaseKernel(ctx->kernels[i]);
    memset(ctx->kernels, 0, sizeof ctx->kernels);
    ctx->kernel_count = 0;
    ctx->loaded_families = 0;
}

void mlk_context_free(MLKContext_s *ctx)
{
    if (!ctx)
        return;
    if (ctx->queue)
        clFinish(ctx->queue);
    mlk_release_kernels(ctx);
    if (ctx->queue)
        clReleaseCommandQueue(ctx->queue);
    if (ctx->context)
        clReleaseContext(ctx->context);
    free(ctx);
}

void mlk_error_msg1(size_t capacity, char *text, size_t *length, const char *message)
{
    mlk_error_msg2(capacity, text, length, message, "");
}

void mlk_error_msg2(size_t capacity, char *text, size_t *length, const char *message, const char *detail)
{
    size_t a = strlen(message);
    size_t b = detail ? strlen(detail) : 0;
    if (text && a + b + 1 <= capacity) {
        memcpy(text, message, a);
        if (b)
            memcpy(text + a, detail, b);
        text[a + b] = '\0';
        if (length)
            *length = a + b;
    } else if (length) {
        *length = 0;
    }
}

int file_matches_name_and_extension(const char *name, size_t name_length, const char *stem, const char *extension)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        size_t e = strlen(extension);
        size_t s = strlen(stem);
        if (name_length < e || memcmp(name + name_length - e, extension, e) != 0)
            return 0;
        return (name_length - e == s && memcmp(name, stem, s) == 0) ? 1 : 0;
    });
}

int mlk_code_directory(char *path, size_t capacity)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return 1;
        exe[n] = '\0';
        char *slash = strrchr(exe, '/');
        if (!slash)
            return 1;
        *slash = '\0';
        int written = snprintf(path, capacity, "%s/../share/korvid/cl", exe);
        return (written < 0 || (size_t)written >= capacity) ? 1 : 0;
    });
}

MLKCode_s *mlk_compile_code(MLKContext_s *ctx, const char *directory, uint32_t families, int *status,
                            size_t log_capacity, char *log, size_t *log_length)
{
    return mlk::guard_pointer(status, [&]() -> MLKCode_s * {
        int dummy = 0;
        if (!status)
            status = &dummy;
        if (!directory) {
            *status = 1;
            mlk_error_msg1(log_capacity, log, log_length, "No code directory provided");
            return nullptr;
        }
        DIR *dir = opendir(directory);
        if (!dir) {
            *status = 1;
            mlk_error_msg2(log_capacity, log, log_length, "Failed to open file at ", directory);
            return nullptr;
        }
        std::vector<char> pool(kPoolBytes);
        size_t used = 0;
        struct Accepted {
            size_t offset, length;
            int row;
        };
        std::vector<Accepted> accepted;
        const char *line = ctx->fp_size == 8 ? kDoubleLine : kSingleLine;
        size_t line_length = strlen(line);
        size_t directory_length = strlen(directory);
        bool full = false;

        while (struct dirent *entry = readdir(dir)) {
            if ((int)accepted.size() >= kMaxFiles || full)
                break;
            const char *name = entry->d_name;
            size_t name_length = strlen(name);
            if (name_length < 5 || strncmp(name, "mlk_", 4) != 0)
                continue;
            // Only sources are taken: compiled binaries are never loaded.
            if (!(name_length > 3 && strcmp(name + name_length - 3, ".cl") == 0))
                continue;
            int row = -1;
            for (int i = 0; i < 17 && row < 0; i++)
                if (file_matches_name_and_extension(name, name_length, files[i].stem, ".cl"))
                    row = i;
            if (row < 0 || !(files[row].family & families))
                continue;
            if (directory_length + name_length + 2 > 4095)
                continue;
            char path[4096];
            snprintf(path, sizeof path, "%s/%s", directory, name);
            FILE *f = fopen(path, "rb");
            if (!f) {
                closedir(dir);
                *status = 2;
                mlk_error_msg2(log_capacity, log, log_length, "Failed to open file at ", path);
                return nullptr;
            }
            if (used + line_length > kPoolBytes - 1) {
                fclose(f);
                full = true;
                continue;
            }
            size_t start = used;
            memcpy(pool.data() + used, line, line_length);
            used += line_length;
            size_t got;
            while (used < kPoolBytes - 1 && (got = fread(pool.data() + used, 1, kPoolBytes - 1 - used, f)) > 0)
                used += got;
            if (used >= kPoolBytes - 1)
                full = true;
            fclose(f);
            accepted.push_back({start, used - start, row});
        }
        closedir(dir);

        if (accepted.empty()) {
            *status = 2;
            mlk_error_msg1(log_capacity, log, log_length, "No .cl or .bc files found");
            return nullptr;
        }

        std::vector<cl_program> programs;
        auto release_all = [&]() {
            for (cl_program p : programs)
                clReleaseProgram(p);
        };
        for (const Accepted &a : accepted) {
            cl_int err = CL_SUCCESS;
            const char *text = pool.data() + a.offset;
            size_t length = a.length;
            cl_program program = clCreateProgramWithSource(ctx->context, 1, &text, &length, &err);
            if (err != CL_SUCCESS) {
                fprintf(stderr, "Error creating program for %s\n", files[a.row].stem);
                *status = err;
                if (log_length)
                    *log_length = 0;
                release_all();
                return nullptr;
            }
            err = clBuildProgram(program, 1, &ctx->device, nullptr, nullptr, nullptr);
            if (err != CL_SUCCESS) {
                fprintf(stderr, "Error building program for %s\n", files[a.row].stem);
                if (log_capacity) {
                    size_t size = 0;
                    clGetProgramBuildInfo(program, ctx->device, CL_PROGRAM_BUILD_LOG, log_capacity, log, &size);
                    if (log_length)
                        *log_length = size < log_capacity ? size : log_capacity;
                }
                *status = err;
                clReleaseProgram(program);
                release_all();
                return nullptr;
            }
            programs.push_back(program);
        }

        auto *code = static_cast<MLKCode_s *>(calloc(1, sizeof(MLKCode_s)));
        cl_program *list = static_cast<cl_program *>(calloc(programs.size(), sizeof(cl_program)));
        if (!code || !list) {
            free(code);
            free(list);
            release_all();
            *status = MLK_STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
        memcpy(list, programs.data(), programs.size() * sizeof(cl_program));
        code->families = families;
        code->program_count = (uint32_t)programs.size();
        code->programs = list;
        *status = 0;
        return code;
    });
}

int mlk_load_code(MLKContext_s *ctx, MLKCode_s *code)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        for (uint32_t i = 0; i < code->program_count; i++) {
            cl_uint room = MLK_MAX_KERNELS - ctx->kernel_count;
            cl_uint made = 0;
            cl_int err = clCreateKernelsInProgram(code->programs[i], room, ctx->kernels + ctx->kernel_count, &made);
            if (err != CL_SUCCESS)
                return err;
            ctx->kernel_count += made;
        }
        ctx->loaded_families |= code->families;
        return 0;
    });
}

void mlk_release_code(MLKCode_s *code)
{
    if (!code)
        return;
    for (uint32_t i = 0; i < code->program_count; i++)
        clReleaseProgram(code->programs[i]);
    free(code->programs);
    free(code);
}

} // extern "C"
