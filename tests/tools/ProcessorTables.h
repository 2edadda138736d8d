#pragma once

// The render tool's parsing works on the processor's own description of itself; the
// tests build one processor per suite for it.

#include "tools/belvarine-render/HostStandIn.h"
#include "tools/belvarine-render/ParameterTable.h"
#include "tools/belvarine-render/ProgramList.h"

#include <gtest/gtest.h>

#include <memory>

namespace tsn::render::testing
{

struct ProcessorTables
{
    HostStandIn host;
    ParameterTable table { host.processor() };
    ProgramList programs { host.processor() };
};

// A fixture base (::testing::Test or ::testing::TestWithParam<T>) with one processor
// for the whole suite.
template <class Base>
class WithProcessorTables : public Base
{
public:
    static void SetUpTestSuite() { shared = std::make_unique<ProcessorTables>(); }
    static void TearDownTestSuite() { shared.reset(); }

protected:
    static const ParameterTable& table() { return shared->table; }
    static const ProgramList& programs() { return shared->programs; }
    static HostStandIn& host() { return shared->host; }

private:
    static inline std::unique_ptr<ProcessorTables> shared;
};

} // namespace tsn::render::testing
