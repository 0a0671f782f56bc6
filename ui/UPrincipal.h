#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TSQLConnection;
class TClientDataSet;
class TStringField;
class TDateField;

namespace Ui {
class frmPrincipal;
}

// The program's only window: choose a store database and list its PDV numbers.
class TfrmPrincipal : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPrincipal(QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    QLabel* lblBancoSorvala;
    QLineEdit* EdBancoSorvala;
    QPushButton* btAbrirSorvala;
    TSQLConnection* CnSorvala;
    TClientDataSet* cdsDados;
    QPushButton* btMostrar;
    QPushButton* btSair;
    TStringField* cdsDadosCodEmpresa;
    TStringField* cdsDadosMaquina;
    TStringField* cdsDadosPDV;
    TDateField* cdsDadosData;

    void btSairClick(QObject* sender);
    void btMostrarClick(QObject* sender);

private:
    bool ConectarBanco();
    void CarregarDados();

    Ui::frmPrincipal* form_;
};
