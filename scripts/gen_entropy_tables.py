#!/usr/bin/env python3
"""Writes the numeric tables of the entropy decoders into their source files.

Reads the checked TSV tables of the standard (folder given as the first argument) and
replaces the text between the markers
    // <generated NAME>  ...  // </generated NAME>
in macroblock/cavlc_tables.cpp, cabac_engine.cpp, cabac_contexts.cpp and cabac_residual.cpp.
Run it from anywhere; it edits the files of the repository it lives in.
"""
import os
import re
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_tsv(folder, name):
    with open(os.path.join(folder, name)) as f:
        lines = [line.rstrip('\n').split('\t') for line in f if line.strip()]
    header = lines[1]
    return [dict(zip(header, row)) for row in lines[2:]]


def wrap(items, per_line, indent='    '):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + ', '.join(items[i:i + per_line]) + ',')
    return '\n'.join(lines)


def vlc_array(name, comment, codes):
    """codes: list of (group, bits, value)."""
    items = ['{%d, "%s", %d}' % c for c in codes]
    return '// %s\nconstexpr VlcCode %s[] = {\n%s\n};\n' % (comment, name, wrap(items, 4))


def cavlc_regions(folder):
    token = read_tsv(folder, 'cavlc_coeff_token.tsv')
    columns = ['nC_0_2', 'nC_2_4', 'nC_4_8', 'nC_8_up', 'nC_m1', 'nC_m2']
    codes = []
    for group, column in enumerate(columns):
        for row in token:
            if row[column] != '-':
                value = int(row['TotalCoeff']) << 2 | int(row['TrailingOnes'])
                codes.append((group, row[column], value))
    coeff_token = vlc_array(
        'kCoeffTokenCodes',
        'Table 9-5; group: 0 (0 <= nC < 2), 1 (2 <= nC < 4), 2 (4 <= nC < 8), 3 (8 <= nC),\n'
        '// 4 (nC == -1), 5 (nC == -2);\n// value: TotalCoeff << 2 | TrailingOnes.', codes)

    zeros = read_tsv(folder, 'cavlc_total_zeros_4x4.tsv')
    tz4x4 = vlc_array('kTotalZeros4x4Codes',
                      'Tables 9-7 and 9-8; group: tzVlcIndex; value: total_zeros.',
                      [(int(r['tzVlcIndex']), r['code'], int(r['total_zeros'])) for r in zeros])
    chroma = read_tsv(folder, 'cavlc_total_zeros_chroma_dc.tsv')
    tz_dc = ''
    for cat, name, label in [('1', 'kTotalZeros2x2Codes', 'Table 9-9 (a), chroma DC 2x2'),
                             ('2', 'kTotalZeros2x4Codes', 'Table 9-9 (b), chroma DC 2x4')]:
        tz_dc += vlc_array(name, label + '; group: tzVlcIndex; value: total_zeros.',
                           [(int(r['tzVlcIndex']), r['code'], int(r['total_zeros']))
                            for r in chroma if r['ChromaArrayType'] == cat])
    runs = read_tsv(folder, 'cavlc_run_before.tsv')
    run_before = vlc_array(
        'kRunBeforeCodes', 'Table 9-10; group: zerosLeft (7 for zerosLeft > 6); value: run_before.',
        [(7 if r['zerosLeft'] == '>6' else int(r['zerosLeft']), r['code'], int(r['run_before']))
         for r in runs])
    return {'coeff_token': coeff_token, 'total_zeros': tz4x4 + tz_dc, 'run_before': run_before}


def cabac_engine_regions(folder):
    lps = read_tsv(folder, 'cabac_range_lps.tsv')
    rows = ['{%s}' % ', '.join(r['qCodIRangeIdx%d' % q] for q in range(4)) for r in lps]
    range_tab = ('// Table 9-44, by pStateIdx and qCodIRangeIdx.\n'
                 'const uint8_t kRangeTabLps[64][4] = {\n%s\n};\n' % wrap(rows, 4))
    trans = read_tsv(folder, 'cabac_trans_idx.tsv')
    trans_text = '// Table 9-45, by pStateIdx.\n'
    for column, name in [('transIdxLPS', 'kTransIdxLps'), ('transIdxMPS', 'kTransIdxMps')]:
        trans_text += 'constexpr uint8_t %s[64] = {\n%s\n};\n' % (
            name, wrap([r[column] for r in trans], 16))
    return {'range_tab_lps': range_tab, 'trans_idx': trans_text}


def cabac_context_regions(folder):
    mn = read_tsv(folder, 'cabac_init_mn.tsv')
    sets = ['I', '0', '1', '2']
    table = {s: [(0, 64)] * 1024 for s in sets}
    for r in mn:
        table[r['set']][int(r['ctxIdx'])] = (int(r['m']), int(r['n']))
    text = ('// Tables 9-12 to 9-33: (m, n) by set (I and SI slices, then cabac_init_idc 0, 1, 2)\n'
            '// and ctxIdx; (0, 64) where the standard gives no values.\n'
            'constexpr int8_t kCabacInitMn[4][kCabacContextCount][2] = {\n')
    for s in sets:
        text += '    {  // %s\n' % ('I and SI slices' if s == 'I' else 'cabac_init_idc ' + s)
        for start in range(0, 1024, 8):
            pairs = ', '.join('{%d, %d}' % p for p in table[s][start:start + 8])
            text += '        %s,  // %d\n' % (pairs, start)
        text += '    },\n'
    return {'init_mn': text + '};\n'}


def cabac_residual_regions(folder):
    rows = read_tsv(folder, 'cabac_ctxidxinc_8x8.tsv')
    text = '// Table 9-43, by levelListIdx 0..62.\n'
    for column, name in [('sig_frame', 'kSigCtxIdxInc8x8Frame'), ('sig_field', 'kSigCtxIdxInc8x8Field'),
                         ('last', 'kLastCtxIdxInc8x8')]:
        text += 'constexpr uint8_t %s[63] = {\n%s\n};\n' % (name, wrap([r[column] for r in rows], 16))
    cats = read_tsv(folder, 'cabac_ctxblockcat.tsv')
    text += '// Table 9-40, ctxIdxBlockCatOffset by ctxBlockCat.\n'
    for column, name in [('offset_coded_block_flag', 'kCodedBlockFlagCatOffset'),
                         ('offset_significant_coeff_flag', 'kSignificantCatOffset'),
                         ('offset_coeff_abs_level_minus1', 'kAbsLevelCatOffset')]:
        text += 'constexpr uint8_t %s[14] = {%s};\n' % (name, ', '.join(r[column] for r in cats))
    return {'residual_tables': text}


def replace_regions(path, regions):
    with open(path) as f:
        text = f.read()
    for name, body in regions.items():
        pattern = re.compile(r'(// <generated %s>\n).*?(// </generated %s>)' % (name, name), re.S)
        if not pattern.search(text):
            sys.exit('%s: no region %s' % (path, name))
        body = '// clang-format off\n' + body + '// clang-format on\n'
        text = pattern.sub(lambda m: m.group(1) + body + m.group(2), text)
    with open(path, 'w') as f:
        f.write(text)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '/work/shared/h264-standard/tables'
    macroblock = os.path.join(REPO, 'macroblock')
    replace_regions(os.path.join(macroblock, 'cavlc_tables.cpp'), cavlc_regions(folder))
    replace_regions(os.path.join(macroblock, 'cabac_engine.cpp'), cabac_engine_regions(folder))
    replace_regions(os.path.join(macroblock, 'cabac_contexts.cpp'), cabac_context_regions(folder))
    replace_regions(os.path.join(macroblock, 'cabac_residual.cpp'), cabac_residual_regions(folder))


if __name__ == '__main__':
    main()
