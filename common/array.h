#ifndef COMMON_ARRAY_H
#define COMMON_ARRAY_H

// Array<T>: the project's growable array.
//
// The elements live in one heap block owned by the array. Every slot of the block, used or spare, is a
// live default-constructed T: the block is made with new T[] and released with delete[], and elements are
// only ever copied or moved by T's assignment, so T may own resources of its own (String does).
// Growth through push_back/insert goes by powers of two (8, 16, 32, ...); copy construction and reserve
// give exactly the capacity asked for; a move hands the block over. Out-of-range use is a programming error
// and stops on an assertion.

#include "common/types.h"

#include <cassert>
#include <new>

template <class T> class Array {
public:
    typedef T *iterator;
    typedef const T *const_iterator;

    Array() : _capacity(0), _size(0), _storage(nullptr) {}

    // The copy is exactly as large as the used part of the original.
    Array(const Array &other) : _capacity(other._size), _size(other._size), _storage(nullptr) {
        if (other._storage) {
            _storage = allocate(_capacity);
            assert(_storage);
            copyElements(other._storage, other._storage + _size, _storage);
        }
    }

    // Same result as copy construction; the old block is kept until the copy has succeeded.
    Array &operator=(const Array &other) {
        if (this != &other) {
            Array copy(other);
            swap(copy);
        }
        return *this;
    }

    // A move takes the block as it is, capacity included, and leaves the source empty, without a block:
    // an array returned by value into an existing one is not copied element by element.
    Array(Array &&other) noexcept : _capacity(0), _size(0), _storage(nullptr) { swap(other); }

    Array &operator=(Array &&other) noexcept {
        if (this != &other) {
            Array taken(static_cast<Array &&>(other));
            swap(taken);
        }
        return *this;
    }

    ~Array() { delete[] _storage; }

    void clear() {
        delete[] _storage;
        _storage = nullptr;
        _size = 0;
        _capacity = 0;
    }

    T &operator[](int32 idx) {
        assert(idx >= 0 && (uint)idx < _size);
        return _storage[idx];
    }

    const T &operator[](int32 idx) const {
        assert(idx >= 0 && (uint)idx < _size);
        return _storage[idx];
    }

    void push_back(const T &element) {
        if (_size + 1 <= _capacity)
            _storage[_size++] = element;
        else
            insert(end(), &element, &element + 1);
    }

    // Inserts copies of [first, last) before pos and returns the position of the first copy (in the new
    // block when the array had to grow). The range must not lie inside this array.
    iterator insert(iterator pos, const T *first, const T *last) {
        assert(_storage <= pos && pos <= _storage + _size);
        assert(first <= last);
        const uint32 n = static_cast<uint32>(last - first);
        if (n == 0)
            return pos;

        const uint32 idx = static_cast<uint32>(pos - _storage);
        T *target = _storage;
        uint32 newCapacity = _capacity;
        if (_size + n > _capacity) {
            newCapacity = capacityFor(_size + n);
            T *newStorage = allocate(newCapacity);
            assert(newStorage);
            copyElements(_storage, _storage + idx, newStorage);
            target = newStorage;
        }

        // Move the tail up from its last element down, so that an in-place shift reads each element
        // before it is overwritten.
        for (uint32 i = _size; i > idx; --i)
            target[i - 1 + n] = _storage[i - 1];
        copyElements(first, last, target + idx);

        if (target != _storage) {
            delete[] _storage;
            _storage = target;
            _capacity = newCapacity;
        }
        _size += n;
        return _storage + idx;
    }

    // Grows the block to exactly count slots; never shrinks it.
    void reserve(uint32 count) {
        if (_capacity >= count)
            return;
        T *oldStorage = _storage;
        _capacity = count;
        _storage = allocate(count);
        assert(_storage);
        if (oldStorage) {
            copyElements(oldStorage, oldStorage + _size, _storage);
            delete[] oldStorage;
        }
    }

    // New elements are value-initialised (zero for plain values); a smaller count only drops the tail
    // from use, keeping the block.
    void resize(uint32 count) {
        reserve(count);
        for (uint32 i = _size; i < count; ++i)
            _storage[i] = T();
        _size = count;
    }

    // The block size that growth picks for count elements: the smallest power of two not below count,
    // at least kMinCapacity.
    static uint32 capacityFor(uint32 count) {
        // Doubling past the top bit would wrap to 0 and never end.
        assert(count <= kMaxCapacity);
        uint32 capacity = kMinCapacity;
        while (capacity < count)
            capacity <<= 1;
        return capacity;
    }

    uint32 size() const { return _size; }
    uint32 capacity() const { return _capacity; }
    bool empty() const { return _size == 0; }

    iterator begin() { return _storage; }
    iterator end() { return _storage + _size; }
    const_iterator begin() const { return _storage; }
    const_iterator end() const { return _storage + _size; }

private:
    static const uint32 kMinCapacity = 8;
    static const uint32 kMaxCapacity = 0x80000000u;

    // Returns null instead of throwing when the heap is exhausted, so the callers' assertions report it.
    static T *allocate(uint32 count) { return new (std::nothrow) T[count]; }

    static void copyElements(const T *first, const T *last, T *dest) {
        while (first != last)
            *dest++ = *first++;
    }

    void swap(Array &other) {
        const uint32 capacity = _capacity, size = _size;
        T *storage = _storage;
        _capacity = other._capacity;
        _size = other._size;
        _storage = other._storage;
        other._capacity = capacity;
        other._size = size;
        other._storage = storage;
    }

    uint32 _capacity;
    uint32 _size;
    T *_storage;
};

#endif
