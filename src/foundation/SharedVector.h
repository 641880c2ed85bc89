#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace quenla {

// A vector whose copies share their elements until one of them is changed: copying a long list
// (a timeline of 100,000 clips into a working copy, a binding, a render request) costs a pointer,
// and only the copy that changes pays for its own elements, once.
//
// Every non-const access (non-const iterators, `operator[]`, `front`, `back`, `data`, and every
// change) first makes the elements this copy's own. Reading goes through the const members, or
// through the `const std::vector<T> &` this converts to. A reference or iterator taken through
// a non-const access must not be written through after the vector was copied: the copy shares
// what it points to (as with Qt's implicitly shared containers).
template <class T> class SharedVector {
public:
    using Vector = std::vector<T>;
    using value_type = T;
    using size_type = typename Vector::size_type;
    using difference_type = typename Vector::difference_type;
    using reference = T &;
    using const_reference = const T &;
    using iterator = typename Vector::iterator;
    using const_iterator = typename Vector::const_iterator;
    using reverse_iterator = typename Vector::reverse_iterator;
    using const_reverse_iterator = typename Vector::const_reverse_iterator;

    SharedVector() = default;
    SharedVector(const Vector &elements)
        : m_elements(elements.empty() ? nullptr : std::make_shared<Vector>(elements))
    {
    }
    SharedVector(Vector &&elements)
        : m_elements(elements.empty() ? nullptr : std::make_shared<Vector>(std::move(elements)))
    {
    }
    SharedVector(std::initializer_list<T> elements)
        : SharedVector(Vector(elements))
    {
    }
    template <class InputIt>
    SharedVector(InputIt first, InputIt last)
        : SharedVector(Vector(first, last))
    {
    }
    SharedVector(const SharedVector &) = default;
    SharedVector(SharedVector &&other) noexcept
        : m_elements(std::exchange(other.m_elements, nullptr))
    {
    }
    SharedVector &operator=(const SharedVector &) = default;
    SharedVector &operator=(SharedVector &&other) noexcept
    {
        m_elements = std::exchange(other.m_elements, nullptr);
        return *this;
    }
    SharedVector &operator=(const Vector &elements) { return *this = SharedVector(elements); }
    SharedVector &operator=(Vector &&elements) { return *this = SharedVector(std::move(elements)); }
    SharedVector &operator=(std::initializer_list<T> elements)
    {
        return *this = SharedVector(elements);
    }

    // The elements as a vector to read; the same vector while nothing changes them.
    const Vector &get() const { return m_elements ? *m_elements : none(); }
    operator const Vector &() const { return get(); }
    // The elements themselves, shared with this vector: a holder keeps them as they are now,
    // whatever later changes this vector (which then makes its own).
    std::shared_ptr<const Vector> shared() const
    {
        if (!m_elements)
            return std::make_shared<const Vector>();
        return m_elements;
    }
    // Whether the two share their elements (then they are equal without a comparison).
    bool sharesWith(const SharedVector &other) const { return m_elements == other.m_elements; }

    size_type size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    const_iterator cbegin() const { return get().cbegin(); }
    const_iterator cend() const { return get().cend(); }
    const_reverse_iterator rbegin() const { return get().rbegin(); }
    const_reverse_iterator rend() const { return get().rend(); }
    const T &operator[](size_type i) const { return get()[i]; }
    const T &at(size_type i) const { return get().at(i); }
    const T &front() const { return get().front(); }
    const T &back() const { return get().back(); }
    const T *data() const { return get().data(); }

    iterator begin() { return own().begin(); }
    iterator end() { return own().end(); }
    reverse_iterator rbegin() { return own().rbegin(); }
    reverse_iterator rend() { return own().rend(); }
    T &operator[](size_type i) { return own()[i]; }
    T &at(size_type i) { return own().at(i); }
    T &front() { return own().front(); }
    T &back() { return own().back(); }
    T *data() { return own().data(); }
    // This vector's own elements, to change in place.
    Vector &edit() { return own(); }

    void reserve(size_type n) { own().reserve(n); }
    void resize(size_type n) { own().resize(n); }
    void clear() { m_elements.reset(); }
    void push_back(const T &value) { own().push_back(value); }
    void push_back(T &&value) { own().push_back(std::move(value)); }
    template <class... Args> T &emplace_back(Args &&...args)
    {
        return own().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { own().pop_back(); }
    // The positions may come from the const members before the elements were this vector's own:
    // they are taken as places, not as iterators into the shared elements.
    iterator insert(const_iterator at, const T &value)
    {
        const difference_type place = at - cbegin();
        return own().insert(own().begin() + place, value);
    }
    iterator insert(const_iterator at, T &&value)
    {
        const difference_type place = at - cbegin();
        return own().insert(own().begin() + place, std::move(value));
    }
    template <class InputIt> iterator insert(const_iterator at, InputIt first, InputIt last)
    {
        const difference_type place = at - cbegin();
        return own().insert(own().begin() + place, first, last);
    }
    iterator erase(const_iterator at)
    {
        const difference_type place = at - cbegin();
        return own().erase(own().begin() + place);
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        const difference_type from = first - cbegin();
        const difference_type to = last - cbegin();
        return own().erase(own().begin() + from, own().begin() + to);
    }
    void swap(SharedVector &other) noexcept { m_elements.swap(other.m_elements); }

    friend bool operator==(const SharedVector &a, const SharedVector &b)
    {
        return a.m_elements == b.m_elements || a.get() == b.get();
    }
    friend bool operator==(const SharedVector &a, const Vector &b) { return a.get() == b; }

    template <class Predicate> friend size_type erase_if(SharedVector &vector, Predicate predicate)
    {
        if (std::none_of(vector.cbegin(), vector.cend(), predicate))
            return 0;
        return std::erase_if(vector.own(), predicate);
    }

private:
    static const Vector &none()
    {
        static const Vector none;
        return none;
    }
    Vector &own()
    {
        if (!m_elements)
            m_elements = std::make_shared<Vector>();
        else if (m_elements.use_count() > 1)
            m_elements = std::make_shared<Vector>(*m_elements);
        else
            // The last other holder (a render on a worker, say) let go: what it did before
            // happens before this vector changes the elements.
            std::atomic_thread_fence(std::memory_order_acquire);
        return *m_elements;
    }

    // None while empty. Never changed while another vector shares it.
    std::shared_ptr<Vector> m_elements;
};

} // namespace quenla
