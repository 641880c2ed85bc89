#!/usr/bin/python3
"""Writes src/domain/OmniVoiceLanguageTable.cpp, the OmniVoice language table.

The English names come from the model's own language map (a TSV with the columns language_id,
language_name, iso_639_3_id and train_data_duration), so that the name sent as the language hint is
the one the model knows. The order of the table is fixed below (alphabetical by English name, as
the language picker shows it) and is not re-sorted: collation rules differ in where they put
letters such as "\u0169" and "\u00d6".

Usage: generate-omnivoice-table.py LANG_ID_NAME_MAP.tsv [OUTPUT.cpp]
"""

import csv
import sys
from pathlib import Path

CODE_ORDER = """
kbt abk abr abn fub ady aal afr yay ajg keu ala sqi arq aao qva
abs adx amh anw anp xmv arg aae qxu hye ahs prq eiv asm ast tay
awo quy aze bba bcy bde ksf bfd fui bqg abv bkh bjt bft bce bax
bsj bjn abb bci bhr bjk bas bzw bak eus btm bnm btv bbl bda beb
bel ben bew bhb bho bxf bhp brx bux bky bmq bou fue bos brh bra
bre bdm bug bhh bul bum bns bnn bwr bys mya bsk miu qvl cky wes
sro yue cat ceb cen ckb nhn pbs pst ncx tar esu fuq shu nya zpv
cgg zoh qug cmn qxa the cjk chv ckl kjc zoc cor qwa hrv mfn xtu
ces dbd dag dml dan dar dzg dcc deg kna dgh mki div adf cfa dgo
dmk dty dua nld ldb dyu bgp gui avl kqo mhr ydd ebr ego arz etu
elm afo ebu eng myv ish epo est eto ewo ext fan fat gur fmp fil
tlp fin fip fra ful glg wof lug gbm gwt gwc gbr gby gyz gej kat
deu ges aln bbj gid glw gom gig ank gol ell grn gdf amu guj gju
afb ggg guz gsl gwe ztu hoj hah hat cnh hao hla hau haw haz heb
hem her kjk acw hin var mau nhq hbb mxs hul hun hkk hwo ibb isl
ida idu ibo ahl kpo ikw qvi ind mvy ina ipk gle oss its iso ita
itw itz vmj ijc jax jpn jqr qxw jns jav juo kaj aju vmc kbd lkb
kea kab gjk ckr ijn kls kln xka kam kcq bjj kbl kan kai kas tkt
bsh kaz eyo khg ogo xhe khm khw zga kfk kin kir fkk thq plk bcs
trp kol bkm kmy knn koo kor kfp kfe eko ksd kua uki bbu kto kuh
kwm nmg lla hia lao alo lss ltg lav apc ste xpe lir ayl lij mgi
lin lit lrk rag src qvj loa lnu ztp lua luo lus ltz ffm mde rup
mkd mxu maf mai msa mal gcc tcf mlt tbf mfv mqy mni msw glv mri
mar mrt mfm mrr mve mcn msh mcf zpy vmz mzl mfo mbo mdd byv mek
mer acm mtr nan xmf vmm mkf bri mdf ver mon ary meu mcx mgg mua
mhk mse mug mui mne ars nal nmz ndo nap npi nbh anc nnh ngi jgo
nla fuv pcm noe fia ayp max bmm hno kmr pmq pbu uzn gya nor nob
nno ncf yes nyu nja hux oci odk ory odu acx nlv orc oru orm phr
pwn pan pmy kvx nso pip fas pex phl pms piy plt pol poc por fuc
fuf qxp pus pko byx chq thr lag kyx rth zor ron roh rof roo dru
rus quv aec skg szy sau ccg ndi pow hue poe trq mig ssi san qxt
ztn sat qus sps skr srd say trv srp sei scl sna sjr nco scn qws
sip snc snd sbn sin xti qum siw slk slv sol som snk giz cpy mxy
bzc pbt qup vmp spa arb zgh apd sua sva swa swe rob thv dav tgk
tam tdx tan txy yer tat tuq tel kdh tio cux cte ttr buo twu tkg
nhg cut tha bod mtx tvo tgc tig tir zts tpz tpl ctl tli tok tqp
tdn txs ttj ttu trw xmw lto tsn tuy bag tul tcy tvu lcm aeb tui
tuv tur tuk mtu twi byc uig ukr umb hsb urd ush uzb vai vie vot
vro wci kxp wja wbl lwg juk wji cym weo fry pua jmx mlq mrj fuh
pnb wol udl ztg xho ekr sah jal qur yav yaq qux ets yid ydg yor
mab nhi dje zza zul aom
""".split()

# Names fixed by the product, which win over the model's map: the short Interlingua name, the
# precomposed "\u0169" of Duya (the map spells it with a combining tilde), and the names the
# language picker relies on.
NAME_OVERRIDES = {
    "kbt": "Abadi",
    "abk": "Abkhazian",
    "aae": "Arb\u00ebresh\u00eb Albanian",
    "ajg": "Aja (Benin)",
    "ina": "Interlingua (IALA)",
    "fmp": "Fe'fe'",
    "bbj": "Ghom\u00e1l\u00e1'",
    "ldb": "D\u0169ya",
    "nob": "Norwegian Bokm\u00e5l",
    "nor": "Norwegian",
    "nno": "Norwegian Nynorsk",
    "ell": "Greek",
    "nya": "Chichewa",
    "yue": "Cantonese",
    "nhi": "Zacatl\u00e1n-Ahuacatl\u00e1n-Tepetzintla Nahuatl",
    "aom": "\u00d6mie",
    "eng": "English",
    "cmn": "Chinese",
    "spa": "Spanish",
    "hin": "Hindi",
    "arb": "Standard Arabic",
    "fra": "French",
    "por": "Portuguese",
    "rus": "Russian",
    "jpn": "Japanese",
    "deu": "German",
    "kor": "Korean",
    "ita": "Italian",
    "tur": "Turkish",
    "vie": "Vietnamese",
    "pol": "Polish",
    "nld": "Dutch",
    "ukr": "Ukrainian",
    "ind": "Indonesian",
    "tha": "Thai",
}


def cpp_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        elif ord(ch) <= 0xFFFF:
            out.append("\\u%04X" % ord(ch))
        else:
            out.append("\\U%08X" % ord(ch))
    return 'u"' + "".join(out) + '"'


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    source = Path(sys.argv[1])
    output = Path(sys.argv[2]) if len(sys.argv) == 3 else (
        Path(__file__).resolve().parent.parent / "src/domain/OmniVoiceLanguageTable.cpp")

    names = {}
    with source.open(encoding="utf-8", newline="") as handle:
        for row in csv.DictReader(handle, delimiter="\t"):
            code = row["iso_639_3_id"].strip()
            name = row["language_name"].strip()
            if code in names and names[code] != name:
                sys.exit("code %s has two names: %s, %s" % (code, names[code], name))
            names[code] = name
    names.update(NAME_OVERRIDES)

    if len(set(CODE_ORDER)) != len(CODE_ORDER):
        sys.exit("the code order lists a code twice")
    missing = [code for code in CODE_ORDER if code not in names]
    if missing:
        sys.exit("no name for: " + ", ".join(missing))
    table = [(code, names[code]) for code in CODE_ORDER]
    if len({name for _, name in table}) != len(table):
        sys.exit("two codes share a name")

    lines = [
        "// Generated by scripts/generate-omnivoice-table.py from the OmniVoice model's language map.",
        "// Do not edit by hand; run the script again instead.",
        "",
        '#include "domain/OmniVoiceLanguageTable.h"',
        "",
        "namespace quenla::omnivoice_detail {",
        "",
        "const std::array<LanguageRow, %d> kLanguageTable{{" % len(table),
    ]
    for code, name in table:
        lines.append("    {%s, %s}," % (cpp_string(code), cpp_string(name)))
    lines += ["}};", "", "} // namespace quenla::omnivoice_detail", ""]
    output.write_text("\n".join(lines), encoding="utf-8")


if __name__ == "__main__":
    main()
