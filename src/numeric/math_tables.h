#pragma once
// The constants and coefficient tables of the math functions, single and double. Singles and
// doubles are written as their images (float_formats.h); each carries its decimal value.
// Tables run from the highest power down.

#include "numeric/float_formats.h"

namespace dravelin::math_detail {

// 2^f for f in [0, 1).
constexpr SingleValue two_to_fraction_table[] = {
    {0x7459887C}, {0x772697E0}, {0x7A1E1DC4}, {0x7C63505E},
    {0x7E75FE1A}, {0x80317218}, {0x81000000},
};
// Sine in u squared, u in turns (the last coefficient is 2 pi).
constexpr SingleValue single_sine_table[] = {
    {0x861ED7FB}, {0x87992665}, {0x87233458}, {0x86A55DE1}, {0x83490FDB},
};
constexpr SingleValue single_arctangent_table[] = {
    {0x7E833562}, {0x7E4C2450}, {0x7FAAA979}, {0x81000000},
};
// sqrt(3) x - 1: the numerator of the 30-degree reduction.
constexpr SingleValue single_arctangent_reduction[] = {{0x815DB3D7}, {0x81800000}};
constexpr SingleValue log_numerator_table[] = {
    {0x8319F79A}, {0x83436324}, {0x848DCD75}, {0x82837FA9},
};
constexpr SingleValue log_denominator_table[] = {
    {0x81000000}, {0x834DB0E2}, {0x8311720A}, {0x7F3504F4},
};
constexpr SingleValue single_inverse_ln2{0x8138AA3B};   // 1.442695022
constexpr SingleValue single_ln2{0x80317218};           // 0.6931471824646
constexpr SingleValue single_two_pi{0x83490FDB};        // 6.283185482
constexpr SingleValue single_half_pi{0x81490FDB};       // 1.570796371
constexpr SingleValue single_pi_over_6{0x80060A92};     // 0.5235987902
constexpr SingleValue single_sqrt3{0x815DB3D7};         // 1.732050776
constexpr SingleValue single_tan_15_degrees{0x7F0930A2};  // 0.2679491639
constexpr DoubleValue inverse_two_pi{0x7E22F9836E4E440Bull};  // 0.1591549430918953

// Double tables: g = f^2 for the sine; r^2 for P and Q of the exponential; w = z^2 for the
// logarithm; x^2 for the arctangent.
constexpr DoubleValue double_sine_table[] = {
    {0x504407FB4C9EFCA8ull}, // 2.7204790957888847E-15
    {0x58D72106E0424CE1ull}, // -7.642917806891047E-13
    {0x603091E34356A182ull}, // 1.605893649037159E-10
    {0x67D7322A5AEE0558ull}, // -2.5052106798274583E-08
    {0x6E38EF1D29278318ull}, // 2.7557319210152756E-06
    {0x74D00D00D009F0D0ull}, // -0.0001984126984120184
    {0x7A08888888888580ull}, // 0.008333333333333165
    {0x7EAAAAAAAAAAAAA9ull}, // -0.16666666666666666
};
constexpr DoubleValue exp_p_table[] = {
    {0x710A95237AC6E0DFull}, // 1.6520330026827912E-05
    {0x796387237D9FB701ull}, // 0.006943600015117929
    {0x7F00000000000000ull}, // 0.25
};
constexpr DoubleValue exp_q_table[] = {
    {0x7601FCCB7EF1C04Bull}, // 0.0004958628849054413
    {0x7C638C738A128D96ull}, // 0.05555386669690012
    {0x8000000000000000ull}, // 0.5
};
constexpr DoubleValue log_a_table[] = {
    {0x80CA20AD9AB5E949ull}, // -0.7895611288749126
    {0x8503125100B57F69ull}, // 16.383943563021536
    {0x87803FF8959DACD2ull}, // -64.12494342374558
};
constexpr DoubleValue log_b_table[] = {
    {0x8100000000000000ull}, // 1.0
    {0x868EAC025B3E707Bull}, // -35.66797773903465
    {0x891C041FD0A933F0ull}, // 312.03222091924533
    {0x8AC05FF4E06C83C3ull}, // -769.4993210849489
};
constexpr DoubleValue double_arctangent_table[] = {
    {0x7C35D1C7E4C0E618ull}, // 0.0443895157187
    {0x7D84C69B0808010Bull}, // -0.06483193510303
    {0x7D1D46022E6CC526ull}, // 0.0767936869066
    {0x7DBA2BB99D0A6B98ull}, // -0.0909037114191074
    {0x7D638E2727952B01ull}, // 0.11111097898051048
    {0x7E92492472DD9C69ull}, // -0.14285714102825545
    {0x7E4CCCCCCC94EBA8ull}, // 0.19999999998729448
    {0x7FAAAAAAAAAA9782ull}, // -0.3333333333332993
    {0x8100000000000000ull}, // 1.0
};
constexpr DoubleValue double_inverse_ln2{0x8138AA3B295C17F0ull};  // 1.4426950408889634
// ln 2 = C1 + C2: C1 has few bits, so n C1 is exact for every n the reduction meets.
constexpr DoubleValue ln2_c1{0x8031800000000000ull};              // 0.693359375
constexpr DoubleValue ln2_c2{0x74DE8082E3086540ull};              // -0.00021219444005469057
constexpr DoubleValue double_inverse_pi{0x7F22F9836E4E4419ull};   // 0.3183098861837907
// pi = P1 + P2, P1 exact in few bits, for the same reason.
constexpr DoubleValue pi_p1{0x8249100000000000ull};               // 3.1416015625
constexpr DoubleValue pi_p2{0x7095777A5CF72CF0ull};               // -8.908910206761538E-06
constexpr DoubleValue double_half_pi{0x81490FDAA22168C2ull};      // 1.5707963267948966
constexpr DoubleValue double_pi_over_6{0x80060A91C16B9B2Eull};    // 0.5235987755982989
constexpr DoubleValue sqrt_half{0x803504F333F9DE6Aull};           // 0.7071067811865476
constexpr DoubleValue double_sqrt3{0x815DB3D742C26550ull};        // 1.7320508075688772
constexpr DoubleValue two_minus_sqrt3{0x7F0930A2F4F66AB1ull};     // 0.2679491924311227
constexpr DoubleValue double_four{0x8300000000000000ull};
constexpr DoubleValue double_quarter{0x7F00000000000000ull};

} // namespace dravelin::math_detail
