#pragma once

#include "ui/design/FlowLayout.h"

namespace quenla {

// The flow's chip rows: the shared flow layout, sized by the rows it makes (600 wide when the
// width is open) and as wide as its widest row.
class OBFlowLayout : public FlowLayout {
public:
    explicit OBFlowLayout(int spacing, QWidget *parent = nullptr)
        : FlowLayout(spacing, parent)
    {
        setSizing(Sizing::widestRow);
    }
};

} // namespace quenla
