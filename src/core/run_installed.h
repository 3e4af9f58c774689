#pragma once

namespace kelvo {

// The one instance of T that the composed app installed for its run, for the places it cannot be
// handed to (screens the navigator builds and QML shows). An instance that goes takes itself out,
// unless another was installed meanwhile; outside a run there is none.
template <typename T>
class RunInstalled
{
public:
    static T *current() { return static_cast<T *>(s_current); }
    static void install(T *instance) { s_current = instance; }

protected:
    RunInstalled() = default;
    ~RunInstalled()
    {
        if (s_current == this)
            s_current = nullptr;
    }
    RunInstalled(const RunInstalled &) = delete;
    RunInstalled &operator=(const RunInstalled &) = delete;

private:
    static inline RunInstalled *s_current = nullptr;
};

} // namespace kelvo
