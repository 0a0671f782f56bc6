#pragma once

#include "Buttons.h"
#include "DBClient.h"
#include "DBGrids.h"
#include "Forms.h"
#include "OpenedStore.h"
#include "SqlExpr.h"
#include "StdCtrls.h"

#include <memory>

// The program's only window: choose a store database and list its PDV numbers.
class TfrmPrincipal : public TForm {
    Q_OBJECT
public:
    explicit TfrmPrincipal(QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    TLabel* lblBancoSorvala;
    TEdit* EdBancoSorvala;
    TBitBtn* btAbrirSorvala;
    TSQLConnection* CnSorvala;
    TClientDataSet* cdsDados;
    TDataSource* dsDados;
    TDBGrid* dbgDados;
    TBitBtn* btMostrar;
    TBitBtn* btSair;
    TStringField* cdsDadosCodEmpresa;
    TStringField* cdsDadosMaquina;
    TStringField* cdsDadosPDV;
    TDateField* cdsDadosData;

    void btSairClick(QObject* sender);
    void btAbrirSorvalaClick(QObject* sender);
    void FormKeyDown(QObject* sender, Word& Key, TShiftState Shift);
    void btMostrarClick(QObject* sender);

    // What follows choosing a file: its path into the path box and, unless it is blank, the
    // connection to it. A backup is restored anew, and the copy of the store chosen before goes.
    void AbrirBanco(const QString& FileName);

    // The restored copies of this window's backups: TMPDIR/CopyPrefix-PID-XXXXXX.
    static constexpr const char* CopyPrefix = "tarvelo-janela";

private:
    bool ConectarBanco();
    void CarregarDados();
    void DropStore();

    // What the path box names, opened: a backup's restored copy lives as long as this does.
    std::unique_ptr<listing::OpenedStore> store_;
};
