// The layer's stack of render objects (positions, insertion, ownership), the layer list, and
// the render objects' mappings and bitmap image slots.
#include "qelz/layer/QelZLayer.h"

#include <vector>

#include <gtest/gtest.h>

#include "qelz/layer/QelZLayerList.h"
#include "qelz/render/QelZBSBase.h"
#include "qelz/render/QelZBSBitmap.h"

namespace {

// A render object that reports its destruction.
class Probe : public QelZBSBase {
public:
    explicit Probe(std::vector<int>* log, int id) : m_Log(log), m_Id(id) {}
    ~Probe() override { m_Log->push_back(m_Id); }
    int id() const { return m_Id; }

private:
    std::vector<int>* m_Log;
    int m_Id;
};

int IdAt(const QelZLayer& layer, int32_t position) {
    const auto* p = static_cast<const Probe*>(layer.GetLayer(position));
    return p ? p->id() : -100;
}

TEST(QelZLayer, InsertionPositionsAndAccess) {
    std::vector<int> log;
    {
        QelZLayer layer;
        EXPECT_EQ(layer.GetLayer(-2), nullptr);
        EXPECT_EQ(layer.GetLayer(-1), nullptr);
        EXPECT_EQ(layer.GetLayer(0), nullptr);
        // Empty layer: -2 and -3 (no active position) insert at 0; -1 needs an active position.
        EXPECT_EQ(layer.InsertLayer(new Probe(&log, 1), -2, nullptr, nullptr, 0, nullptr), 0);
        EXPECT_EQ(layer.InsertLayer(new Probe(&log, 2), -3, nullptr, nullptr, 0, nullptr), 0);  // bottom
        Probe refused(&log, 99);
        EXPECT_EQ(layer.InsertLayer(&refused, -1, nullptr, nullptr, 0, nullptr), kQelZLayerErrPosition);
        EXPECT_EQ(layer.InsertLayer(&refused, 3, nullptr, nullptr, 0, nullptr), kQelZLayerErrPosition);
        EXPECT_EQ(layer.InsertLayer(&refused, -4, nullptr, nullptr, 0, nullptr), kQelZLayerErrPosition);
        EXPECT_EQ(layer.InsertLayer(nullptr, 0, nullptr, nullptr, 0, nullptr), -1);
        EXPECT_TRUE(refused.IsDetached());
        // Stack bottom first: 2, 1. With active position 1: -1 inserts there, -3 above it.
        layer.m_nCurrent = 1;
        EXPECT_EQ(layer.InsertLayer(new Probe(&log, 3), -1, nullptr, nullptr, 0, nullptr), 0);  // 2 3 1
        EXPECT_EQ(layer.InsertLayer(new Probe(&log, 4), -3, nullptr, nullptr, 0, nullptr), 0);  // 2 3 4 1
        EXPECT_EQ(layer.InsertLayer(new Probe(&log, 5), 4, nullptr, nullptr, 0, nullptr), 0);   // ... 1 5
        EXPECT_EQ(layer.GetLayerCount(), 5);
        const int want[] = {2, 3, 4, 1, 5};
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(IdAt(layer, i), want[i]) << i;
        EXPECT_EQ(IdAt(layer, -2), 5);
        EXPECT_EQ(IdAt(layer, -1), 3);
        EXPECT_EQ(IdAt(layer, -3), 4);
        EXPECT_EQ(layer.GetLayer(5), nullptr);
        layer.m_nCurrent = 4;
        EXPECT_EQ(layer.GetLayer(-3), nullptr);
        // An object already in a list is refused.
        EXPECT_EQ(layer.InsertLayer(layer.GetLayer(0), 0, nullptr, nullptr, 0, nullptr), -1);
        EXPECT_TRUE(log.empty());
    }
    // The refused object was the caller's (destroyed first); the layer deleted its own, bottom first.
    EXPECT_EQ(log, (std::vector<int>{99, 2, 3, 4, 1, 5}));
}

TEST(QelZLayerList, OwnsItsLayersAndRefusesLinkedOnes) {
    std::vector<int> log;
    {
        QelZLayerList list;
        auto* a = new QelZLayer;
        auto* b = new QelZLayer;
        a->InsertLayer(new Probe(&log, 1), -2, nullptr, nullptr, 0, nullptr);
        b->InsertLayer(new Probe(&log, 2), -2, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(list.InsTop(a, 0, nullptr), 0);
        EXPECT_EQ(list.InsTop(b, 1, nullptr), 0);
        EXPECT_EQ(list.InsTop(a, 0, nullptr), -1);
        EXPECT_EQ(list.InsTop(nullptr, 0, nullptr), -1);
        EXPECT_EQ(list.GetNum(), 2);
        EXPECT_EQ(list.GetLayerAt(0), b);
        EXPECT_EQ(list.GetLayerAt(1), a);
        EXPECT_EQ(list.GetLayerAt(2), nullptr);
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(QelZBSBase, MappingComposesWithAParent) {
    QelZBSBase object;
    QelZMapping2 parent, m;
    ASSERT_EQ(parent.SetMapping(2.0, QelZVector2(10, -4)), 0);
    ASSERT_EQ(m.SetMapping(3.0, QelZVector2(7, 5)), 0);
    object.SetMapping(m, &parent);
    // Own mapping: scale 1.5, offset ((7 - 10) / 2, (5 + 4) / 2).
    const QelZMapping2 own = object.GetMapping(nullptr);
    EXPECT_DOUBLE_EQ(own.GetFact(), 1.5);
    EXPECT_DOUBLE_EQ(own.GetOffset().x, -1.5);
    EXPECT_DOUBLE_EQ(own.GetOffset().y, 4.5);
    const QelZMapping2 back = object.GetMapping(&parent);
    EXPECT_DOUBLE_EQ(back.GetFact(), 3.0);
    EXPECT_DOUBLE_EQ(back.GetOffset().x, 7.0);
    EXPECT_DOUBLE_EQ(back.GetOffset().y, 5.0);
    EXPECT_EQ(back.GetFact0x10000(), 3 * 65536);
    EXPECT_EQ(object.GetBSType(), QelZBSBase::kBSTypeBase);
    EXPECT_EQ(QelZBSBitmap::Cast(&object), nullptr);
    EXPECT_EQ(QelZBSBitmap::Cast(static_cast<QelZBSBase*>(nullptr)), nullptr);
}

TEST(QelZBSBitmap, SlotsByAccessKind) {
    QelZBSBitmap b;
    QelZBSBase* base = &b;
    EXPECT_EQ(QelZBSBitmap::Cast(base), &b);
    EXPECT_EQ(b.GetBSType(), QelZBSBase::kBSTypeBitmap);
    EXPECT_EQ(b.GetAccessTccbNo(QelZBSBitmap::TCCB_ACCESS_IMAGE), 0);
    EXPECT_EQ(b.GetAccessTccbNo(QelZBSBitmap::TCCB_ACCESS_MASK), 1);
    EXPECT_EQ(b.GetAccessTccbNo(QelZBSBitmap::TCCB_ACCESS_CURRENT), 0);
    EXPECT_EQ(b.GetAccessTccbNo(QelZBSBitmap::_TCCB_ACCESS_KIND(7)), 0);
    EXPECT_EQ(b.GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT), nullptr);
    EXPECT_EQ(b.GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_MASK), nullptr);
}

}  // namespace
