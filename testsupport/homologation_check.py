#!/usr/bin/env python3
"""Judges a run of the homologation kit from what it wrote and what the
simulator left in the host directory (wine-test homologation-com, and the
HTTP test through its own checks).

  homologation_check.py --saida DIR --casos H04,H08 --host HOST_DIR --codigo N --quedas Q

Passes (exit 0) only when:
  - the kit exited with code 0;
  - relatorio.json and estado.json are JSON documents whose cases are
    exactly the ones asked for, each "aprovado", with no case failed,
    skipped or pending in the summary;
  - exactly Q cases had a simulated power loss ("queda": "simulada"), and
    each has, in its
    transcript evidence, the power-loss marker line and after it a line of
    another process (the POS started again);
  - relatorio.html names every case, and SHA256SUMS matches the files;
  - the simulator's journal in HOST_DIR holds whole records only (each line
    ends with the field "fim" and a line end).
Every failure is printed; the last line says what passed.
"""
import argparse
import hashlib
import json
import os
import re
import sys

erros = []


def falha(texto):
    erros.append(texto)
    print("FAIL: " + texto)


def ler_json(caminho):
    try:
        with open(caminho, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        falha("%s não pôde ser lido: %s" % (caminho, e))
        return None


def casos_pedidos(texto):
    return [c.strip() for c in texto.split(",") if c.strip()]


def checar_documento(nome, doc, pedidos):
    if doc is None:
        return
    casos = {c.get("id"): c for c in doc.get("casos", [])}
    if sorted(casos) != sorted(pedidos):
        falha("%s: casos %s, esperados %s" % (nome, sorted(casos), sorted(pedidos)))
    for id_ in pedidos:
        caso = casos.get(id_)
        if caso is None:
            continue
        if caso.get("estado") != "aprovado":
            ultimas = [v for t in caso.get("tentativas", []) for v in t.get("verificacoes", [])
                       if v.get("resultado") is not True]
            falha("%s: %s está %r; verificações que falharam: %s" % (
                nome, id_, caso.get("estado"), json.dumps(ultimas, ensure_ascii=False)[:2000]))
    resumo = doc.get("resumo", {})
    esperado = {"aprovados": len(pedidos), "reprovados": 0, "pulados": 0, "pendentes": 0}
    for chave, valor in esperado.items():
        if resumo.get(chave) != valor:
            falha("%s: resumo.%s = %r, esperado %d" % (nome, chave, resumo.get(chave), valor))
    for inv in doc.get("invariantes", []):
        if inv.get("resultado") is not True:
            falha("%s: invariante %s falhou: %s" % (nome, inv.get("id"), inv.get("detalhe")))


def checar_quedas(saida, doc):
    """Each simulated power loss: the marker, then a line of another process."""
    if doc is None:
        return 0
    quedas = 0
    for caso in doc.get("casos", []):
        if caso.get("queda") != "simulada":
            continue
        quedas += 1
        tentativa = caso.get("tentativas", [])[-1:] or [{}]
        n = tentativa[0].get("n")
        caminho = os.path.join(saida, "evidencias", caso["id"], str(n), "transcricao.jsonl")
        try:
            with open(caminho, encoding="utf-8") as f:
                linhas = [json.loads(l) for l in f if l.strip()]
        except (OSError, ValueError) as e:
            falha("%s: a transcrição %s não pôde ser lida: %s" % (caso["id"], caminho, e))
            continue
        marcas = [i for i, l in enumerate(linhas) if "queda" in l]
        if not marcas:
            falha("%s: nenhuma linha de queda na transcrição %s" % (caso["id"], caminho))
            continue
        pid = linhas[marcas[0]].get("pid")
        depois = [l for l in linhas[marcas[0] + 1:] if l.get("pid") not in (None, pid)]
        if not depois:
            falha("%s: nenhuma chamada de outro processo depois da queda (pid %s)" % (caso["id"], pid))
    return quedas


def checar_html_e_somas(saida, pedidos):
    try:
        with open(os.path.join(saida, "relatorio.html"), encoding="utf-8") as f:
            html = f.read()
    except OSError as e:
        falha("relatorio.html: %s" % e)
        html = ""
    for id_ in pedidos:
        if id_ not in html:
            falha("relatorio.html não cita %s" % id_)
    try:
        with open(os.path.join(saida, "SHA256SUMS"), encoding="utf-8") as f:
            somas = [l.rstrip("\n") for l in f if l.strip()]
    except OSError as e:
        falha("SHA256SUMS: %s" % e)
        return
    if not somas:
        falha("SHA256SUMS está vazio")
    for linha in somas:
        m = re.match(r"^([0-9a-f]{64}) [ *](.+)$", linha)
        if not m:
            falha("SHA256SUMS: linha inválida %r" % linha)
            continue
        try:
            with open(os.path.join(saida, m.group(2)), "rb") as f:
                soma = hashlib.sha256(f.read()).hexdigest()
        except OSError as e:
            falha("SHA256SUMS: %s" % e)
            continue
        if soma != m.group(1):
            falha("SHA256SUMS: %s não confere" % m.group(2))


def checar_diario(host):
    caminho = os.path.join(host, "vexa-simulador.diario")
    try:
        with open(caminho, "rb") as f:
            dados = f.read()
    except OSError as e:
        falha("diário %s: %s" % (caminho, e))
        return 0
    if dados and not dados.endswith(b"\n"):
        falha("o diário termina numa linha cortada: %r" % dados[-120:])
    linhas = [l.rstrip(b"\r") for l in dados.split(b"\n") if l]
    for l in linhas:
        if not re.match(rb"^(PAGAMENTO|CONFIRMACAO|DESFAZIMENTO|ESTORNO);.*;fim$", l):
            falha("linha do diário incompleta: %r" % l[:200])
    return len(linhas)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--saida", required=True)
    p.add_argument("--casos", required=True)
    p.add_argument("--host", required=True)
    p.add_argument("--codigo", type=int, required=True)
    p.add_argument("--quedas", type=int, required=True)
    a = p.parse_args()
    pedidos = casos_pedidos(a.casos)
    if a.codigo != 0:
        falha("o kit terminou com o código %d" % a.codigo)
    relatorio = ler_json(os.path.join(a.saida, "relatorio.json"))
    checar_documento("relatorio.json", relatorio, pedidos)
    checar_documento("estado.json", ler_json(os.path.join(a.saida, "estado.json")), pedidos)
    quedas = checar_quedas(a.saida, relatorio)
    if quedas != a.quedas:
        falha("%d caso(s) com queda simulada, esperados %d" % (quedas, a.quedas))
    checar_html_e_somas(a.saida, pedidos)
    registros = checar_diario(a.host)
    if erros:
        print("homologation-check: %d failures" % len(erros))
        return 1
    print("homologation-check: %s aprovados, %d queda(s) simulada(s), diário com %d registros inteiros" % (
        ",".join(pedidos), quedas, registros))
    return 0


if __name__ == "__main__":
    sys.exit(main())
