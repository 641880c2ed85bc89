#pragma once

#include "projects/Project.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace quenla {

// The store's projects, in order. Each project is held once and shared by every copy of the list:
// a copy, a re-sort or a list with one project replaced costs pointers, not the scripts and
// timelines of every project. A listed project is never changed; a save lists a new one instead.
class ProjectList {
public:
    using Shared = std::shared_ptr<const Project>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Project;
        using difference_type = std::ptrdiff_t;
        using pointer = const Project *;
        using reference = const Project &;

        const_iterator() = default;
        explicit const_iterator(std::vector<Shared>::const_iterator at)
            : m_at(at)
        {
        }
        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        reference operator[](difference_type n) const { return *m_at[n]; }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator &operator--()
        {
            --m_at;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_at--); }
        const_iterator &operator+=(difference_type n)
        {
            m_at += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            m_at -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return a.m_at - b.m_at;
        }
        bool operator==(const const_iterator &) const = default;
        auto operator<=>(const const_iterator &) const = default;

    private:
        std::vector<Shared>::const_iterator m_at;
    };
    using iterator = const_iterator;
    using value_type = Project;
    using size_type = std::size_t;

    ProjectList() = default;
    explicit ProjectList(std::vector<Shared> projects)
        : m_projects(std::move(projects))
    {
    }

    std::size_t size() const { return m_projects.size(); }
    bool empty() const { return m_projects.empty(); }
    const Project &operator[](std::size_t i) const { return *m_projects[i]; }
    const Project &at(std::size_t i) const { return *m_projects.at(i); }
    const Project &front() const { return *m_projects.front(); }
    const Project &back() const { return *m_projects.back(); }
    const_iterator begin() const { return const_iterator(m_projects.cbegin()); }
    const_iterator end() const { return const_iterator(m_projects.cend()); }
    // The shared project itself, for a holder that keeps it beyond the list.
    const Shared &shared(std::size_t i) const { return m_projects[i]; }
    const std::vector<Shared> &items() const { return m_projects; }

    // The same projects in the same order: a shared one is equal without being compared.
    bool operator==(const ProjectList &other) const
    {
        if (m_projects.size() != other.m_projects.size())
            return false;
        for (std::size_t i = 0; i < m_projects.size(); ++i) {
            if (m_projects[i] != other.m_projects[i] && *m_projects[i] != *other.m_projects[i])
                return false;
        }
        return true;
    }

private:
    std::vector<Shared> m_projects;
};

} // namespace quenla
