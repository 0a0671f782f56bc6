#include "UPrincipal.h"
#include "ui_UPrincipal.h"

#include "DBClient.h"
#include "Forms.h"
#include "Listing.h"
#include "Login.h"
#include "SqlExpr.h"

TfrmPrincipal::TfrmPrincipal(QWidget* parent) : QWidget(parent), form_(new Ui::frmPrincipal) {
    form_->setupUi(this);
    lblBancoSorvala = form_->lblBancoSorvala;
    EdBancoSorvala = form_->EdBancoSorvala;
    btAbrirSorvala = form_->btAbrirSorvala;
    btMostrar = form_->btMostrar;
    btSair = form_->btSair;

    CnSorvala = new TSQLConnection;
    LoadStoredSettings(*CnSorvala);

    cdsDados = new TClientDataSet(this);
    cdsDados->setObjectName(QStringLiteral("cdsDados"));
    listing::CreateResultTable(*cdsDados);
    cdsDadosCodEmpresa =
        static_cast<TStringField*>(cdsDados->FieldByName(QStringLiteral("CodEmpresa")));
    cdsDadosMaquina = static_cast<TStringField*>(cdsDados->FieldByName(QStringLiteral("Maquina")));
    cdsDadosPDV = static_cast<TStringField*>(cdsDados->FieldByName(QStringLiteral("PDV")));
    cdsDadosData = static_cast<TDateField*>(cdsDados->FieldByName(QStringLiteral("Data")));

    connect(btMostrar, &QPushButton::clicked, this,
            [this] { Application::Dispatch([this] { btMostrarClick(btMostrar); }); });
    connect(btSair, &QPushButton::clicked, this,
            [this] { Application::Dispatch([this] { btSairClick(btSair); }); });
}

TfrmPrincipal::~TfrmPrincipal() {
    delete CnSorvala;
    delete form_;
}

void TfrmPrincipal::btSairClick(QObject*) {
    close();
}

void TfrmPrincipal::btMostrarClick(QObject*) {
    if (ConectarBanco())
        CarregarDados();
}

bool TfrmPrincipal::ConectarBanco() {
    try {
        ConnectTo(*CnSorvala, EdBancoSorvala->text(), LoginPassword());
        return true;
    } catch (const Exception& e) {
        Application::MessageBox(listing::ConnectFailureText + u'\r' + e.Message(),
                                QStringLiteral("Informação"), MB_OK | MB_ICONEXCLAMATION);
        EdBancoSorvala->setFocus();
        return false;
    }
}

void TfrmPrincipal::CarregarDados() {
    listing::Load(*CnSorvala, *cdsDados, [] { ShowWarning(listing::NothingFoundText); });
}
