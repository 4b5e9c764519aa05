// The flat scan of XML nesting that guards the recursive parsers.
#include "util/XmlNesting.h"

#include <gtest/gtest.h>

#include <string>

TEST(XmlNesting, CountsElementsAsTheParsersSeeThem) {
    const std::size_t none = std::string::npos;
    // Each case gives a nesting limit and the offset of the first start tag that goes over it, or
    // npos when none does. In "<a><b><c/></b></a>" with limit 2, the tag c at offset 6 is depth 3.
    // In "<a><b" with limit 1, b at offset 3 is already too deep.
    const struct {
        const char* why;
        std::string text;
        int limit;
        std::size_t tooDeep;
    } kCases[] = {
        {"at the limit", "<a><b><c/></b></a>", 3, none},
        {"over the limit: the offending start tag", "<a><b><c/></b></a>", 2, 6},
        {"siblings do not nest", "<a><b></b><b></b><b/></a>", 2, none},
        {"empty elements do not nest", "<a><b/><b /><b x='/'/></a>", 2, none},
        {"markup in comments, CDATA and instructions is text", "<a><!-- <b><b> --><![CDATA[<b><b>]]><?p <b>?></a>", 1, none},
        {"a declaration with an internal subset", "<!DOCTYPE a [<!ELEMENT a ANY>]><a><b/></a>", 2, none},
        {"'>' and '<' inside quoted values", "<a x=\"<b>\" y='>'><c/></a>", 2, none},
        {"a file that ends inside a tag", "<a><b", 1, 3},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.tooDeep, xmlnest::findTooDeep(c.text, c.limit)) << c.why;
    EXPECT_EQ(3u, xmlnest::lineOf("a\nb\nc", 4));
}
