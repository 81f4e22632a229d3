object Form1: TForm1
  object Image1: TImage
    object Image1: TImage
      object Image1: TImage
        object Image1: TImage
          object Image1: TImage
            object Image1: TImage
              object Image1: TImage
                object Image1: TImage
                  object Image1: TImage
                    object Image1: TImage
                      object Image1: TImage
                        object Image1: TImage
                          object Image1: TImage
                            object Image1: TImage
                              object Image1: TImage
                                object Image1: TImage
                                  object Image1: TImage
                                    object Image1: TImage
                                      object Image1: TImage
                                        object Image1: TImage
                                          object Image1: TImage
                                            object Image1: TImage
                                              object Image1: TImage
                                                object Image1: TImage
                                                  object Image1: TImage
                                                    object Image1: TImage
                                                      object Image1: TImage
                                                        object Image1: TImage
                                                          object Image1: TImage
                                                            object Image1: TImage
                                                              object Image1: TImage
                                                                object Image1: TImage
                                                                end
                                                              end
                                                            end
                                                          end
                                                        end
                                                      end
                                                    end
                                                  end
                                                end
                                              end
                                            end
                                          end
                                        end
                                      end
                                    end
                                  end
                                end
                              end
                            end
                          end
                        end
                      end
                    end
                  end
                end
              end
            end
          end
        end
      end
    end
  end
end
