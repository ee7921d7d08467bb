// CObject: the root class of the compatibility layer's objects; only a virtual destructor.
#pragma once

class CObject {
public:
    CObject() = default;
    virtual ~CObject() = default;
};
