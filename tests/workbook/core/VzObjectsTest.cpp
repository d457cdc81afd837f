/*
 * Covers the helpers that compare, name, free and move objects derived from TVzRootObject. Two
 * small classes supply the two kinds of equality: TProbe compares its payload, and TShared keeps
 * the inherited comparison by identity. The ownership tests pass a counter into TProbe, or a flag
 * into a local class, because an object's own members can no longer be read once it is destroyed.
 */
#include <gtest/gtest.h>

#include "workbook/core/VzObjects.h"

namespace {

// A value class: equal when the payload is equal; counts its destructions.
class TProbe : public TVivuZedObject {
 public:
  // The counter is optional and belongs to the test; it has to outlive the probe, whose destructor
  // increments it.
  explicit TProbe(int value, int* destroyed = nullptr) : value_(value), destroyed_(destroyed) {}
  ~TProbe() override {
    if (destroyed_) ++*destroyed_;
  }
  bool Equals(const TVzRootObject* other) const override {
    // The cast yields null both for a null argument and for another class, so one check covers
    // both cases.
    auto* probe = dynamic_cast<const TProbe*>(other);
    return probe != nullptr && probe->value_ == value_;
  }

 private:
  int value_;
  int* destroyed_;
};

class TShared : public TRefCountObject {};

// Gives ClassName a nested class, whose name must come back without the enclosing one.
struct TOuter {
  class TInner : public TVivuZedObject {};
};

TEST(VzObjects, EqualsObjAcceptsAbsentObjects) {
  TProbe one(1), otherOne(1), two(2);
  EXPECT_TRUE(TVivuZedObject::EqualsObj(nullptr, nullptr));
  EXPECT_FALSE(TVivuZedObject::EqualsObj(nullptr, &one));
  EXPECT_FALSE(TVivuZedObject::EqualsObj(&one, nullptr));
  EXPECT_TRUE(TVivuZedObject::EqualsObj(&one, &otherOne));
  EXPECT_FALSE(TVivuZedObject::EqualsObj(&one, &two));

  auto a = std::make_shared<TShared>();
  std::shared_ptr<TShared> none;
  EXPECT_TRUE(TVivuZedObject::EqualsObj(none, none));
  EXPECT_FALSE(TVivuZedObject::EqualsObj(none, a));
  EXPECT_TRUE(TVivuZedObject::EqualsObj(a, a));
  EXPECT_FALSE(TVivuZedObject::EqualsObj(a, std::make_shared<TShared>()));  // identity equality
}

TEST(VzObjects, ClassNameIsThePlainClassName) {
  TProbe probe(1);
  const TVzRootObject& asRoot = probe;
  // The call goes through a base reference, so the name has to come from the object's run-time
  // type.
  EXPECT_EQ(asRoot.ClassName(), u"TProbe");  // namespaces are not part of the name
  EXPECT_EQ(TShared().ClassName(), u"TShared");
  EXPECT_EQ(EventArgs().ClassName(), u"EventArgs");
  EXPECT_EQ(TOuter::TInner().ClassName(), u"TInner");
}

TEST(VzObjects, CompareToValuesReturnsMinusOneZeroOrOne) {
  EXPECT_EQ(CompareToValues(-1, 1), -1);
  EXPECT_EQ(CompareToValues(int32_t{5}, int32_t{5}), 0);
  // Subtracting these two would overflow, so the result cannot be taken from the sign of a
  // difference.
  EXPECT_EQ(CompareToValues(INT32_MAX, INT32_MIN), 1);
  EXPECT_EQ(CompareToValues(uint16_t{65535}, uint16_t{1}), 1);
  EXPECT_EQ(CompareToValues(uint8_t{0}, uint8_t{255}), -1);
}

TEST(VzObjects, DoublesCompareWithinTheDefaultTolerance) {
  EXPECT_EQ(CompareToValues(1.0, 1.0 + 1e-13), 0);
  EXPECT_EQ(CompareToValues(1.0, 1.0001), -1);
  EXPECT_EQ(CompareToValues(1.0001, 1.0), 1);
  EXPECT_EQ(CompareToValues(0.0, 5e-13), 0);  // absolute floor of 1e-12 near zero
  EXPECT_EQ(CompareToValues(0.0, 5e-12), -1);
  // Doubles near 1e20 lie 16384 apart, so adding 1e7 does change the value, but only by one part
  // in 1e13.
  EXPECT_EQ(CompareToValues(1e20, 1e20 + 1e7), 0);  // relative above one
  EXPECT_EQ(CompareToValues(1e20, 1.001e20), -1);
}

TEST(VzObjects, FreeObjClearsTheVariableBeforeTheDestructorRuns) {
  int destroyed = 0;
  std::unique_ptr<TProbe> variable;
  FreeObj(variable);  // nothing held: nothing happens
  EXPECT_EQ(variable, nullptr);

  struct TWatcher : TVivuZedObject {
    std::unique_ptr<TWatcher>* holder = nullptr;
    bool sawHolderEmpty = false;
    ~TWatcher() override {
      // Runs while FreeObj is deleting the object. The holder must already be null, so that code
      // called from a destructor cannot reach the half-destroyed object through it. The answer
      // goes out through flag, which points at a variable of the test.
      sawHolderEmpty = holder->get() == nullptr;
      *flag = sawHolderEmpty;
    }
    bool* flag = nullptr;
  };
  bool holderWasEmpty = false;
  std::unique_ptr<TWatcher> watched = std::make_unique<TWatcher>();
  watched->holder = &watched;
  watched->flag = &holderWasEmpty;
  FreeObj(watched);
  EXPECT_TRUE(holderWasEmpty);
  EXPECT_EQ(watched, nullptr);

  variable = std::make_unique<TProbe>(1, &destroyed);
  // Ownership passes to the call, and the object is destroyed there, as the count of 1 shows.
  TrueFree(std::move(variable));
  EXPECT_EQ(destroyed, 1);
}

TEST(VzObjects, SwapNilFreesTheDestinationAndMovesTheSource) {
  int destroyed = 0;
  std::unique_ptr<TProbe> destination;
  std::unique_ptr<TProbe> source = std::make_unique<TProbe>(1, &destroyed);
  // Keeps the address, since source is empty after the move and could no longer show that the same
  // object arrived.
  TProbe* moved = source.get();
  SwapNil(destination, source);  // destination empty: only a move
  EXPECT_EQ(destination.get(), moved);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(destroyed, 0);

  SwapNil(destination, source);  // source empty: destination freed, both empty
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(destination, nullptr);
  EXPECT_EQ(source, nullptr);
}

}  // namespace
