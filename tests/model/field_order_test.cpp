// The array form takes fields in declared order. Records that are written as generic values come out with sorted
// keys, so their writers cannot show a swapped declaration; reading each field by position can.
#include <gtest/gtest.h>

#include "model/capture.hpp"
#include "model/rules.hpp"
#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

struct OrderCase {
  const char* positional;
  const char* keyed;  // the same record with every field named
};

template <class T>
void expect_positions(const std::vector<OrderCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.positional);
    auto by_position = record::from_text<T>(c.positional);
    auto by_key = record::from_text<T>(c.keyed);
    ASSERT_TRUE(by_position.has_value()) << by_position.error().message;
    ASSERT_TRUE(by_key.has_value()) << by_key.error().message;
    EXPECT_EQ(*by_position, *by_key);
    auto from_value = record::from_json<T>(parse(c.positional));
    ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
    EXPECT_EQ(*from_value, *by_key);
  }
}

TEST(FieldOrder, trigger_fields_by_position) {
  expect_positions<model::Trigger>({
      {R"(["bits",100,5,"1000","Hydrate","gg"])",
       R"({"type":"bits","min":100,"minViewers":5,"tier":"1000","reward":"Hydrate","keyword":"gg"})"},
      {R"(["raid",null,7])", R"({"type":"raid","minViewers":7})"},
  });
}

TEST(FieldOrder, action_fields_by_position) {
  expect_positions<model::Action>({
      {R"(["obs","a1","hello","follow","add","Main","Cam",true,30])",
       R"({"type":"obs","id":"a1","text":"hello","event":"follow","op":"add","scene":"Main","source":"Cam",
           "visible":true,"seconds":30})"},
      {R"(["obs",null,null,null,null,"Main","Cam"])", R"({"type":"obs","scene":"Main","source":"Cam"})"},
  });
}

TEST(FieldOrder, region_fields_by_position) {
  expect_positions<model::Region>({
      {R"([0.125,0.25,0.5,0.75])", R"({"x":0.125,"y":0.25,"w":0.5,"h":0.75})"},
  });
}

TEST(FieldOrder, rule_fields_by_position) {
  expect_positions<model::Rule>({
      {R"(["r1","Cheer",false,["bits",1],[["say"]],250])",
       R"({"id":"r1","name":"Cheer","enabled":false,"trigger":{"type":"bits","min":1},"actions":[{"type":"say"}],
           "cooldownMs":250})"},
  });
}

}  // namespace
}  // namespace gc::model_test
